#include "service/transcription/pause_segmenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace mirla::service {
namespace {

// A stretch of synthetic audio: a 440 Hz tone of `amplitude` (0: silence) for `ms`.
struct Stretch {
    int ms;
    double amplitude;
};

std::vector<std::int16_t> render(const std::vector<Stretch>& pattern) {
    std::vector<std::int16_t> samples;
    for (const Stretch& s : pattern)
        for (int i = 0; i < s.ms * 16; ++i)
            samples.push_back(static_cast<std::int16_t>(
                s.amplitude *
                std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(samples.size()) / 16000)));
    return samples;
}

constexpr double LOUD = 8000;

// Each case is fed in pieces of 777 samples, so that frames straddle the calls. `segments`: the lengths in
// samples of what `take` gives, then what `finish` gives (0: nothing); a cut at the quietest frame may fall
// anywhere in a dip of equal frames, so there the lengths may be up to `slack` longer and the rest as
// much shorter.
TEST(PauseSegmenter, CutsAtPausesOfSpeechAndNowhereElse) {
    struct Case {
        const char* what;
        std::vector<Stretch> pattern;
        std::vector<std::size_t> segments;
        std::size_t rest;
        std::size_t slack = 0;
    };
    const std::vector<Case> cases = {
        {"a word, then a long pause: cut 400 ms into it, the silence after dropped",
         {{1000, LOUD}, {1000, 0}},
         {22400},
         0},
        {"a gap of 300 ms is no pause", {{500, LOUD}, {300, 0}, {500, LOUD}}, {}, 20800},
        {"two phrases", {{800, LOUD}, {500, 0}, {600, LOUD}}, {19200}, 11200},
        {"silence only", {{2000, 0}}, {}, 0},
        {"silence before the first word stays with it", {{300, 0}, {500, LOUD}}, {}, 12800},
        {"a hum at 4 % of the voice counts as quiet",
         {{1000, LOUD}, {500, 300}, {1000, LOUD}},
         {22400},
         17600},
        {"a soft speaker is judged by its own level", {{1000, 600}, {600, 30}, {500, 600}}, {22400}, 11200},
        // 30 s without a pause; the dip at 12 s (still louder than quiet) is its quietest frame.
        {"a segment of 25 s is cut at its quietest frame",
         {{12000, LOUD}, {100, 2000}, {17900, LOUD}},
         {192000},
         288000,
         1600},
        {"what is cut off without speech is dropped",
         {{27000, 0}, {500, LOUD}},
         {},
         500 * 16 + 27000 * 16 - 1250 * 320},
    };
    for (const auto& c : cases) {
        const std::vector<std::int16_t> audio = render(c.pattern);
        PauseSegmenter segmenter;
        std::vector<std::vector<std::int16_t>> segments;
        for (std::size_t at = 0; at < audio.size(); at += 777) {
            const std::size_t n = std::min<std::size_t>(777, audio.size() - at);
            for (auto& s : segmenter.take(std::span(audio).subspan(at, n))) segments.push_back(std::move(s));
        }
        std::vector<std::size_t> lengths;
        std::size_t at = 0;
        for (const auto& s : segments) {
            lengths.push_back(s.size());
            EXPECT_TRUE(std::equal(s.begin(), s.end(), audio.begin() + static_cast<std::ptrdiff_t>(at)))
                << c.what << ": each segment is the next stretch of the stream";
            at += s.size();
        }
        ASSERT_EQ(lengths.size(), c.segments.size()) << c.what;
        std::size_t longer = 0;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            EXPECT_GE(lengths[i], c.segments[i]) << c.what << ", segment " << i;
            EXPECT_LE(lengths[i], c.segments[i] + c.slack) << c.what << ", segment " << i;
            longer += lengths[i] - c.segments[i];
        }
        const auto rest = segmenter.finish();
        EXPECT_EQ((rest ? rest->size() : 0u) + longer, c.rest) << c.what;
        if (rest) {
            EXPECT_TRUE(std::equal(rest->begin(), rest->end(),
                                   audio.end() - static_cast<std::ptrdiff_t>(rest->size())))
                << c.what << ": the rest is the stream's end";
        }
    }
}

}  // namespace
}  // namespace mirla::service

namespace mirla::service {
namespace {

// Where a recogniser that decodes as the samples come closes its utterances: the same pauses, and no cut in
// a stretch without one however long (it can close an utterance only where the samples have reached).
TEST(PauseWatch, TellsWhereEachPauseOfSpeechHasLasted400Ms) {
    struct Case {
        const char* what;
        std::vector<Stretch> pattern;
        std::vector<std::size_t> ends;
    };
    const std::vector<Case> cases = {
        {"two phrases",
         {{800, LOUD}, {500, 0}, {600, LOUD}, {1000, 0}},
         {19200, 19200 + 100 * 16 + 600 * 16 + 6400}},
        {"a gap of 300 ms is no pause", {{500, LOUD}, {300, 0}, {500, LOUD}}, {}},
        {"silence before any speech is none", {{2000, 0}, {500, LOUD}}, {}},
        {"a hum at 4 % of the voice counts as quiet", {{1000, LOUD}, {500, 300}}, {22400}},
        {"30 s without a pause", {{30000, LOUD}}, {}},
    };
    for (const auto& c : cases) {
        const std::vector<std::int16_t> audio = render(c.pattern);
        PauseWatch watch;
        std::vector<std::size_t> ends;
        for (std::size_t at = 0; at < audio.size(); at += 777) {
            const std::size_t n = std::min<std::size_t>(777, audio.size() - at);
            for (const std::size_t end : watch.take(std::span(audio).subspan(at, n)))
                ends.push_back(at + end);
        }
        EXPECT_EQ(ends, c.ends) << c.what;
    }
}

}  // namespace
}  // namespace mirla::service
