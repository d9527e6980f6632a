/*
 * Turns the corpus recordings into the clips the bench plays. `speech_clips` finds two recordings
 * by the end of their names, then joins the whole corpus into a third clip, samples and transcript
 * in the same order. If either name is missing, the list is empty and the bench stops.
 */
#include "speech_clips.h"

#include <algorithm>

#include "speech_corpus.h"

namespace mirla::bench {
namespace {

constexpr std::size_t WAV_HEADER = 44;
// 6400 samples, 0.4 s at 16 kHz.
constexpr std::size_t PAUSE_SAMPLES = 16000 * 4 / 10;

// The corpus's recordings are canonical WAV files: a 44-byte header, then the samples little-endian.
std::vector<std::int16_t> samples_of(const std::string& wav) {
    std::vector<std::int16_t> samples;
    // The length test comes first because `compare` throws when its start lies past the end.
    if (wav.size() < WAV_HEADER || wav.compare(36, 4, "data") != 0) return samples;
    // Low byte first: 0x34 0x12 gives 0x1234, 0xFF 0xFF gives -1. An odd last byte is dropped.
    for (std::size_t i = WAV_HEADER; i + 1 < wav.size(); i += 2)
        samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(wav[i]) |
                                                    static_cast<unsigned char>(wav[i + 1]) << 8));
    return samples;
}

SpeechClip clip_of(const std::string& name, const test::SpokenRecording& recording) {
    return {name, recording.transcript, samples_of(recording.wav)};
}

}  // namespace

std::vector<SpeechClip> speech_clips() {
    const std::vector<test::SpokenRecording> recordings = test::spoken_recordings();
    const auto named = [&](const std::string& name) {
        return std::find_if(recordings.begin(), recordings.end(),
                            [&](const test::SpokenRecording& r) { return r.name.ends_with(name); });
    };
    const auto short_one = named("goforward"), middle_one = named("-0870");
    if (short_one == recordings.end() || middle_one == recordings.end()) return {};

    SpeechClip all{"30 s", "", {}};
    for (const test::SpokenRecording& recording : recordings) {
        // Silence goes only between recordings: six of them get five pauses, 2 s in all.
        if (!all.samples.empty()) all.samples.insert(all.samples.end(), PAUSE_SAMPLES, 0);
        const std::vector<std::int16_t> samples = samples_of(recording.wav);
        all.samples.insert(all.samples.end(), samples.begin(), samples.end());
        all.transcript += (all.transcript.empty() ? "" : " ") + recording.transcript;
    }
    return {clip_of("3 s", *short_one), clip_of("7 s", *middle_one), all};
}

}  // namespace mirla::bench
