// The recording streamed while it is spoken, through the hotkey as a user dictates, against the fake
// service behind a relay that can refuse, break or stall the stream; every failure of the stream must
// bring the text once, through the whole-file request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/log_watch.h"
#include "engine/audio_gain.h"
#include "engine/engine_test_access.h"
#include "engine/history_store.h"
#include "engine/transcription_rig.h"
#include "engine/wav.h"
#include "support/child_process.h"

namespace mirla::test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using namespace std::chrono_literals;

// The end of a complete chunked body: the line break after the last data chunk, a chunk of size
// zero and the blank line that closes it. Bytes that end this way show that the sender finished
// the body; bytes that don't show that it broke off.
constexpr const char* LAST_CHUNK = "\r\n0\r\n\r\n";

// A successful answer with the given text and no raw_text or engine field.
FakeAnswer recognised(const std::string& text) { return FakeAnswer::json(200, Json{{"text", text}}); }

// Copies the samples' memory as it stands, two bytes for each sample in the host's own byte order,
// so that a whole request body can be compared in one go.
std::string wire(const std::vector<std::int16_t>& samples) {
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

// The whole chunks of a chunked body as it went over the wire so far, the head cut off and the framing
// removed.
std::string unchunked(const std::string& sent) {
    // An incomplete head gives an empty string, so a caller can poll this while bytes are still
    // coming in.
    std::string out;
    std::size_t at = sent.find("\r\n\r\n");
    if (at == std::string::npos) return out;
    at += 4;
    for (;;) {
        const std::size_t line_end = sent.find("\r\n", at);
        if (line_end == std::string::npos) break;
        // The size line is hexadecimal: "c80" is 3200 bytes. strtoul gives 0 when it finds no
        // digit, which ends the loop below just as the closing chunk does.
        const std::size_t size = std::strtoul(sent.substr(at, line_end - at).c_str(), nullptr, 16);
        // Stops at the closing chunk, and at a chunk whose data has not fully arrived, so half a
        // chunk is never counted.
        if (size == 0 || line_end + 2 + size > sent.size()) break;
        out += sent.substr(line_end + 2, size);
        // Skips the line break after the data as well. For "3\r\nabc\r\n" at 0, line_end is 1, the
        // data starts at 3 and the next size line at 8. If that break has not arrived yet, the
        // position may lie past the end; find then returns npos and the loop stops.
        at = line_end + 2 + size + 2;
    }
    return out;
}

// Fixture for dictations made with the hotkey. The rig's clock moves only when a test advances it,
// while the stream runs in real time on the side, so the tests poll for what the stream has done
// rather than count on timing.
class Streaming : public LogWatchedTest {
  protected:
    // Holds the hotkey for `blocks` blocks of 0.1 s whose loudest sample is 1000 (the gain would raise
    // them 25 times), with `while_held` run after the first; returns the samples captured.
    std::vector<std::int16_t> dictate(TranscriptionRig& rig, int blocks = 8,
                                      const std::function<void()>& while_held = {}) {
        rig.desktop.press(KeyId::LeftCtrl);
        // The second press completes ctrl+shift and starts the recording, so it must come before
        // the first block is delivered.
        rig.desktop.press(KeyId::LeftShift);
        std::vector<std::int16_t> captured;
        for (int b = 0; b < blocks; ++b) {
            std::vector<std::int16_t> block = recording(1600, 1000);
            // Numbers the block in its first sample. The blocks are otherwise alike, and a lost,
            // doubled or swapped one would not show in the comparison with the captured samples.
            block[0] = static_cast<std::int16_t>(b);
            EXPECT_TRUE(rig.audio.deliver(block));
            captured.insert(captured.end(), block.begin(), block.end());
            // Delivering a block does not move the clock. Eight blocks make a hold of 0.8 s and
            // five make 0.5 s, both above the 0.35 s below which a recording is dropped.
            rig.advance(0.1);
            // Runs between two blocks on the test's own thread, so the recording stands at one
            // block until the callback returns, however long it polls.
            if (b == 0 && while_held) while_held();
            // A pause in real time, which gives the streaming side a chance to send between
            // blocks.
            std::this_thread::sleep_for(5ms);
        }
        // Letting go of one of the two keys ends the recording; the Ctrl release after it only
        // leaves the keyboard clean for another dictation.
        rig.desktop.release(KeyId::LeftShift);
        rig.desktop.release(KeyId::LeftCtrl);
        return captured;
    }
};

TEST_F(Streaming, TheRecordingGoesOutWhileSpokenWithoutGainAndItsTextIsInsertedOnce) {
    TranscriptionRig rig(
        {.env = {{"DICTATION_OUTPUT", "raw"}, {"DICTATION_ENGINE", "pocketsphinx"}}, .relay = true});
    rig.settings.set_language("en");
    rig.service.answer("POST /transcribe/stream", recognised("Gestroomd."));
    // Ready although it should stay unused: a wrong fall back to the whole file would then show as
    // "Heel." among the inserted texts.
    rig.service.answer("POST /transcribe", recognised("Heel."));
    rig.desktop.set_foreground_app("eerste");
    bool samples_before_release = false;
    const auto captured = dictate(rig, 8, [&] {
        // Bytes of the recording reach the service while the hotkey is still held.
        samples_before_release = poll_until(
            [&] {
                // One block is 1600 samples, or 3200 bytes. The settings line before the samples
                // is far shorter than that, so a body above 3200 bytes must already hold samples,
                // and only the first block has been delivered at this point.
                const auto sent = rig.relay->matched_bytes();
                return !sent.empty() && unchunked(sent[0]).size() > 2 * 1600;
            },
            5s);
        // Changes the foreground after the stream has opened. The request therefore names
        // "eerste", while the history must name "tweede".
        rig.desktop.set_foreground_app("tweede");
    });
    // The number counts whole-file requests, and a streamed dictation makes none.
    ASSERT_TRUE(rig.settle(0));
    EXPECT_TRUE(samples_before_release);

    EXPECT_THAT(rig.inserted(), ElementsAre("Gestroomd."));
    EXPECT_THAT(rig.transcriptions(), IsEmpty());
    EXPECT_THAT(rig.errors(), IsEmpty());
    EXPECT_EQ(rig.engine->last_text_copy(), "Gestroomd.");
    EXPECT_FALSE(rig.engine->last_failed_copy());
    const auto rows = _load_history();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["app"], "tweede") << "the history names the application the text went into";

    const auto streams = rig.streams();
    ASSERT_EQ(streams.size(), 1u);
    const RecordedRequest& r = streams[0];
    EXPECT_EQ(r.header("Authorization"), "Bearer " + SIGNED_IN.access);
    EXPECT_EQ(r.header("Content-Type"), "application/x-mirla-pcm");
    EXPECT_EQ(r.header("Transfer-Encoding"), "chunked");
    // The body is one line of JSON followed by raw samples. The first line break is the one that
    // ends the JSON; later bytes of the same value can be part of a sample.
    const auto line_end = r.body.find('\n');
    ASSERT_NE(line_end, std::string::npos);
    // Parsing without exceptions turns a broken line into a discarded value, which fails this
    // comparison instead of ending the test with a throw. "polish" is the text "false" because the
    // output is set to raw.
    EXPECT_EQ(Json::parse(r.body.substr(0, line_end), nullptr, false),
              Json::parse(R"({"language": "en", "polish": "false", "engine": "pocketsphinx", "app": "eerste",
                              "platform": "linux"})"));
    // Compared inside EXPECT_TRUE, so a mismatch prints the short message and not 25600 bytes of
    // audio.
    EXPECT_TRUE(r.body.substr(line_end + 1) == wire(captured))
        << "the samples as captured, in order, no gain";
    EXPECT_THAT(rig.relay->matched_bytes()[0], EndsWith(LAST_CHUNK));
}

// Each case breaks the stream in another way and then dictates twice: the first dictation must
// arrive through the whole-file request, and the second shows whether the engine still tries to
// stream.
TEST_F(Streaming, EveryFailureOfTheStreamSendsTheWholeFileAtOnceAndTheTextArrivesOnce) {
    struct Case {
        const char* what;
        std::function<void(TranscriptionRig&)> before_press;
        std::function<void(TranscriptionRig&)> while_held;
        bool remembered;  // the next dictation is not streamed
    };
    // The relay gives this status itself, so the service behind it does not answer the stream.
    const auto at_head = [](int status) {
        return [status](TranscriptionRig& rig) {
            rig.relay->answer_at_head(status, R"({"detail": "Not Found"})");
        };
    };
    // Here the relay lets the stream through and the service gives the answer.
    const auto stream_answer = [](FakeAnswer answer) {
        return [answer](TranscriptionRig& rig) { rig.service.answer("POST /transcribe/stream", answer); };
    };
    FakeAnswer not_json;
    not_json.body = "<html>ok</html>";
    FakeAnswer busy = FakeAnswer::json(503, Json{{"detail", "even geduld"}});
    // A 404 or 405 on the stream's route is remembered, whether it comes at the head or after the
    // body. Other faults may pass, so they are not. The cut at 4000 bytes falls after the first
    // block of 3200 bytes and well before the 25600 bytes of all eight.
    const Case cases[] = {
        {"404 at the head, a service without the route", at_head(404), {}, true},
        {"405 at the head", at_head(405), {}, true},
        {"404 once the body is in",
         stream_answer(FakeAnswer::json(404, Json{{"detail", "Not Found"}})),
         {},
         true},
        {"connection refused, the service back by the release",
         [](TranscriptionRig& rig) { rig.relay->go_down(); },
         [](TranscriptionRig& rig) {
             // Back once the stream has met the closed port, before the release.
             EXPECT_TRUE(poll_until([&] { return EngineTestAccess::streams_running(*rig.engine) == 0; }, 5s));
             // The order matters: back too early, the stream could still connect and nothing would
             // fail; back after the release, the whole-file request would meet the closed port
             // too.
             rig.relay->come_back();
         },
         false},
        {"a connection broken in the middle",
         [](TranscriptionRig& rig) { rig.relay->cut_after(4000); },
         {},
         false},
        {"no answer within the time-out", [](TranscriptionRig& rig) { rig.relay->hold(); }, {}, false},
        {"503", stream_answer(busy), {}, false},
        {"an answer that is not JSON", stream_answer(not_json), {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TranscriptionRig rig({.env = {}, .relay = true});
        // Keeps the case without an answer short. It must be set before the press, since the
        // stream opens while the hotkey is held.
        EngineTestAccess::set_stream_timeout(*rig.engine, 400ms);
        rig.service.answer("POST /transcribe", recognised("Heel."));
        // The fault has to be in place before the first block, which is what opens the stream.
        c.before_press(rig);
        const auto captured = dictate(rig, 8, [&] {
            if (c.while_held) c.while_held(rig);
        });
        ASSERT_TRUE(rig.settle(1)) << log();
        EXPECT_THAT(rig.inserted(), ElementsAre("Heel."));
        EXPECT_THAT(rig.errors(), IsEmpty());
        const auto whole = rig.transcriptions();
        ASSERT_EQ(whole.size(), 1u);
        // The file is the last part of the form. It must hold all eight blocks, also those spoken
        // after the stream had failed, and unlike the stream it carries the raised samples.
        EXPECT_TRUE(whole[0].parts.back().data == to_wav(apply_gain(captured)))
            << "the whole file, gain applied";
        EXPECT_FALSE(rig.engine->last_failed_copy());
        EXPECT_THAT(log(), HasSubstr("via /transcribe\n"));

        // The next dictation streams again unless the service said it has no stream.
        const int matched = rig.relay->matched();
        // Lifts the relay's fault, so that what the second dictation does depends on what the
        // engine remembered and not on the relay.
        rig.relay->pass();
        rig.service.answer("POST /transcribe/stream", recognised("Gestroomd."));
        dictate(rig, 5);
        // The count runs over both dictations: one whole file from the first, and a second one
        // only where streaming is now left out.
        ASSERT_TRUE(rig.settle(c.remembered ? 2 : 1));
        // The relay counts the stream requests that reach it. An unchanged number proves that the
        // engine did not even try.
        EXPECT_EQ(rig.relay->matched(), c.remembered ? matched : matched + 1);
        // The second text follows the first after the automatic space.
        EXPECT_THAT(rig.inserted(), ElementsAre("Heel.", c.remembered ? " Heel." : " Gestroomd."));
    }
}

// A 401 on the stream leads to one refresh and then to the whole-file request. A second 401 must
// not start another refresh, or a token that keeps being refused would loop.
TEST_F(Streaming, ARefusedTokenIsRefreshedOnceAndTheWholeFileSentWithTheNewOne) {
    struct Case {
        const char* what;
        FakeAnswer refresh;
        std::vector<FakeAnswer> whole_file;
        std::size_t transcriptions;
        std::vector<std::string> inserted, errors;
    };
    const FakeAnswer refreshed =
        FakeAnswer::json(200, Json{{"access_token", REFRESHED.access}, {"refresh_token", REFRESHED.refresh}});
    const Case cases[] = {
        {"refresh succeeds", refreshed, {recognised("Na verversen.")}, 1, {"Na verversen."}, {}},
        {"refresh fails: the refusal stands", FakeAnswer::json(400, Json::object()), {}, 0, {}, {M2}},
        {"the new token refused too: no second refresh",
         refreshed,
         {FakeAnswer::json(401, Json::object())},
         1,
         {},
         {M2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TranscriptionRig rig({.env = {}, .relay = true});
        rig.relay->answer_at_head(401, R"({"detail": "token verlopen"})");
        rig.service.answer("POST /auth/refresh", c.refresh);
        // Empty in the case where the refresh fails, because no whole-file request may follow it.
        for (const auto& a : c.whole_file) rig.service.answer("POST /transcribe", a);
        dictate(rig);
        ASSERT_TRUE(rig.settle(c.transcriptions));
        EXPECT_EQ(rig.service.requests("POST /auth/refresh").size(), 1u);
        const auto whole = rig.transcriptions();
        ASSERT_EQ(whole.size(), c.transcriptions);
        // The refused token must not be used again for the whole file. In the case without a
        // request this loop checks nothing; the size above covers it.
        for (const auto& w : whole) EXPECT_EQ(w.header("Authorization"), "Bearer " + REFRESHED.access);
        EXPECT_EQ(rig.inserted(), c.inserted);
        EXPECT_EQ(rig.errors(), c.errors);
        // A recording is kept for a resend exactly in the cases that end in an error.
        EXPECT_EQ(rig.engine->last_failed_copy().has_value(), !c.errors.empty());
    }
}

// Unlike the 503 of the fallback cases, a 422 is about the recording or its settings, so the whole
// file would be refused as well.
TEST_F(Streaming, ARefusalOfTheRecordingItselfIsShownOnceAndNotSentAgain) {
    TranscriptionRig rig({.env = {}, .relay = true});
    rig.service.answer(
        "POST /transcribe/stream",
        FakeAnswer::json(422, Json{{"detail", "Voor de taal Nederlands (nl) is geen spraakmodel."}}));
    // Would be inserted if the engine wrongly sent the recording a second time.
    rig.service.answer("POST /transcribe", recognised("Heel."));
    dictate(rig);
    ASSERT_TRUE(rig.settle(0));
    EXPECT_THAT(rig.errors(), ElementsAre("Voor de taal Nederlands (nl) is geen spraakmodel. (HTTP 422)"));
    EXPECT_THAT(rig.transcriptions(), IsEmpty());
    EXPECT_THAT(rig.inserted(), IsEmpty());
    EXPECT_FALSE(rig.engine->last_failed_copy()) << "a resend would meet the same refusal";
}

TEST_F(Streaming, AShortHoldClosesTheStreamWithoutItsEnd) {
    TranscriptionRig rig({.env = {}, .relay = true});
    rig.service.answer("POST /transcribe/stream", recognised("Te kort."));
    rig.desktop.press(KeyId::LeftCtrl);
    rig.desktop.press(KeyId::LeftShift);
    ASSERT_TRUE(rig.audio.deliver(recording(1600)));
    // Without this wait the release could come before any stream exists, and the checks below
    // would have no stream to look at.
    ASSERT_TRUE(poll_until([&] { return rig.relay->matched() == 1; }, 5s))
        << "the stream opened at the block";
    // Below the 0.35 s a hold must last, so the recording is dropped although its stream is open.
    rig.advance(0.2);
    rig.desktop.release(KeyId::LeftShift);
    // Only a stream that has ended has sent its last byte; checked earlier, the absent closing
    // chunk would prove nothing.
    ASSERT_TRUE(poll_until([&] { return EngineTestAccess::streams_running(*rig.engine) == 0; }, 5s));
    ASSERT_TRUE(rig.settle(0));
    // Without the closing chunk the service cannot take the body for a complete recording.
    EXPECT_THAT(rig.relay->matched_bytes()[0], Not(EndsWith(LAST_CHUNK)));
    EXPECT_THAT(rig.inserted(), IsEmpty());
    EXPECT_THAT(rig.transcriptions(), IsEmpty());
    EXPECT_THAT(rig.errors(), IsEmpty());
}

TEST_F(Streaming, NothingIsStreamedWhenSwitchedOffOrToAnotherTranscriptionAddress) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
    };
    const Case cases[] = {
        {"stream_transcription off", {{"DICTATION_STREAM_TRANSCRIPTION", "false"}}},
        {"a transcription address of its own", {{"DICTATION_SERVER_URL", "<base>/andere/transcribe"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A second service for the case with its own address. It is declared before the rig, so it
        // is still there when the rig is taken down.
        FakeService other;
        std::map<std::string, std::string> env = c.env;
        // The address exists only once the service runs, so the table holds a marker of six
        // characters: "<base>/andere/transcribe" becomes the address followed by
        // "/andere/transcribe".
        for (auto& [name, value] : env)
            if (value.rfind("<base>", 0) == 0) value = other.base_url() + value.substr(6);
        TranscriptionRig rig({.env = env, .relay = true});
        rig.service.answer("POST /transcribe", recognised("Heel."));
        other.answer("POST /andere/transcribe", recognised("Heel."));
        dictate(rig);
        // Waits for the inserted text instead of a number of requests, because in the second case
        // the request goes to the other service and not to the rig's.
        ASSERT_TRUE(poll_until([&] { return rig.inserted().size() == 1; }, 10s));
        EXPECT_EQ(rig.relay->matched(), 0);
        EXPECT_THAT(rig.streams(), IsEmpty());
    }
}

}  // namespace
}  // namespace mirla::test
