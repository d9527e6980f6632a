#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "engine/wav.h"
#include "fakes/fake_service.h"
#include "service/transcription/transcriber_factory.h"
#include "service/transcription/upstream_check.h"
#include "service/transcription/wav_upload.h"
#include "support/child_process.h"

namespace mirla::service {
namespace {

using test::FakeAnswer;
using test::FakeService;
using testing::HasSubstr;

const char* const ENDPOINT = "POST /v1/audio/transcriptions";

std::optional<std::string> part(const test::RecordedRequest& request, const std::string& name) {
    for (const auto& p : request.parts)
        if (p.name == name) return p.data;
    return std::nullopt;
}

class WhisperUpstream : public testing::Test {
  protected:
    std::unique_ptr<Transcriber> transcriber_for(const std::string& url, const std::string& key = {},
                                                 int timeout_s = 10) {
        TranscriberOptions options;
        options.whisper_url = url;
        options.whisper_key = key;
        options.whisper_model = "large-v3";
        options.upstream_timeout_s = timeout_s;
        return make_transcriber(options);
    }
    TranscriptionRequest request(const std::string& language = "nl") const {
        TranscriptionRequest r;
        r.wav = wav;
        r.language = language;
        r.engine = "whisper";
        r.polish = "true";
        r.duration = "0.5";
        return r;
    }

    FakeService upstream;
    const std::string wav = to_wav(std::vector<std::int16_t>(8000, 99));
};

TEST_F(WhisperUpstream, ForwardsTheRecordingWithModelLanguageAndWordListAndAppliesTheList) {
    upstream.answer(ENDPOINT, FakeAnswer::json(200, {{"text", "  de mirle app   van  jansen "}}));
    TranscriptionRequest r = request("nl-NL");
    r.words = {{"Mirla", {"mirle"}}, {"Jansen & Zn.", {"jansen"}}};
    const TranscriptionOutcome outcome = transcriber_for(upstream.base_url(), "sk-test")->transcribe(r);

    ASSERT_EQ(outcome.status, 200) << outcome.detail;
    EXPECT_EQ(outcome.engine, "whisper");
    EXPECT_EQ(outcome.raw_text, "  de mirle app   van  jansen ");
    EXPECT_EQ(outcome.text, "De Mirla app van Jansen & Zn.");

    const auto received = upstream.requests(ENDPOINT);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].header("Authorization"), "Bearer sk-test");
    ASSERT_FALSE(received[0].parts.empty());
    EXPECT_EQ(received[0].parts[0].name, "file");
    EXPECT_EQ(received[0].parts[0].filename, "audio.wav");
    EXPECT_EQ(received[0].parts[0].content_type, "audio/wav");
    EXPECT_TRUE(received[0].parts[0].data == wav) << "the recording goes upstream byte for byte";
    EXPECT_EQ(part(received[0], "model"), "large-v3");
    EXPECT_EQ(part(received[0], "language"), "nl");
    EXPECT_EQ(part(received[0], "prompt"), "Mirla, Jansen & Zn.");
}

TEST_F(WhisperUpstream, AutoLanguageNoWordsAndNoKeyLeaveTheirFieldsOut) {
    upstream.answer(ENDPOINT, FakeAnswer::json(200, {{"text", "hallo"}}));
    TranscriptionRequest r = request("auto");
    r.polish = "false";
    r.engine = "";  // the default engine is whisper
    const TranscriptionOutcome outcome = transcriber_for(upstream.base_url())->transcribe(r);
    ASSERT_EQ(outcome.status, 200) << outcome.detail;
    EXPECT_EQ(outcome.text, "hallo");
    const auto received = upstream.requests(ENDPOINT);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_FALSE(received[0].header("Authorization"));
    EXPECT_FALSE(part(received[0], "language"));
    EXPECT_FALSE(part(received[0], "prompt"));
}

TEST_F(WhisperUpstream, EveryFormOfTheUrlReachesTheTranscriptionPath) {
    upstream.answer(ENDPOINT, FakeAnswer::json(200, {{"text", "ok"}}));
    const std::string base = upstream.base_url();
    for (const std::string& url :
         {base, base + "/", base + "/v1", base + "/v1/", base + "/v1/audio/transcriptions"})
        EXPECT_EQ(transcriber_for(url)->transcribe(request()).status, 200) << url;
    EXPECT_EQ(upstream.requests(ENDPOINT).size(), 5u);
}

TEST_F(WhisperUpstream, AnUpstreamServesEveryLanguageOnlyToWhisper) {
    const auto transcriber = transcriber_for(upstream.base_url());
    EXPECT_TRUE(transcriber->served_languages("").every_language) << "whisper is the default engine";
    EXPECT_TRUE(transcriber->served_languages("whisper").every_language);
    EXPECT_FALSE(transcriber->served_languages("pocketsphinx").every_language);
    EXPECT_TRUE(upstream.requests().empty()) << "telling asks nothing of the upstream";
}

TEST_F(WhisperUpstream, AnEmptyRecognitionGivesEmptyTexts) {
    upstream.answer(ENDPOINT, FakeAnswer::json(200, {{"text", " \n "}}));
    const TranscriptionOutcome outcome = transcriber_for(upstream.base_url())->transcribe(request());
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.raw_text, "");
    EXPECT_EQ(outcome.text, "");
}

TEST_F(WhisperUpstream, UpstreamFailuresBecome502AndTimeOuts504) {
    struct Failure {
        const char* name;
        FakeAnswer answer;
        int status;
        const char* detail_part;
    };
    FakeAnswer slow = FakeAnswer::json(200, {{"text", "late"}});
    slow.delay = std::chrono::seconds(4);
    FakeAnswer plain;
    plain.body = "hello";
    plain.content_type = "text/plain";
    const Failure failures[] = {
        {"server error", FakeAnswer::json(500, {{"error", "boom"}}), 502, "status 500"},
        {"refused key, never passed on as 401", FakeAnswer::json(401, {{"error", "bad key"}}), 502,
         "status 401"},
        {"not JSON", plain, 502, "zonder tekst"},
        {"JSON without text", FakeAnswer::json(200, {{"segments", nlohmann::ordered_json::array()}}), 502,
         "zonder tekst"},
        {"text not a string", FakeAnswer::json(200, {{"text", 42}}), 502, "zonder tekst"},
        {"no answer in time", slow, 504, "niet binnen 1 s"},
    };
    const auto transcriber = transcriber_for(upstream.base_url(), "sk-secret", 1);
    for (const auto& failure : failures) {
        upstream.answer(ENDPOINT, failure.answer);
        const TranscriptionOutcome outcome = transcriber->transcribe(request());
        EXPECT_EQ(outcome.status, failure.status) << failure.name;
        EXPECT_THAT(outcome.detail, HasSubstr("Whisper-server")) << failure.name;
        EXPECT_THAT(outcome.detail, HasSubstr(failure.detail_part)) << failure.name;
        EXPECT_EQ(outcome.raw_text, "") << failure.name;
        EXPECT_EQ(outcome.engine, "whisper") << failure.name;
    }
}

TEST_F(WhisperUpstream, AnUnreachableUpstreamIs502WithoutItsAddress) {
    const std::string url = "http://user:secret@127.0.0.1:1";
    const TranscriptionOutcome outcome = transcriber_for(url)->transcribe(request());
    EXPECT_EQ(outcome.status, 502);
    EXPECT_THAT(outcome.detail, HasSubstr("niet bereikbaar"));
    EXPECT_THAT(outcome.detail, testing::Not(HasSubstr("secret")));
}

// "Verbinding testen": a real recording of the client's format goes up with the model and key given, and an
// upstream that keeps it waiting is given up on at the check's deadline.
TEST_F(WhisperUpstream, TheConnectionCheckSendsAValidRecordingAndKeepsToItsDeadline) {
    upstream.answer(ENDPOINT, FakeAnswer::json(200, {{"text", "piep"}}));
    const RecogniserChoice choice{"whisper", upstream.base_url(), "sk-check", "m-check"};
    const UpstreamCheck answered = check_upstream(choice, std::chrono::seconds(5));
    EXPECT_TRUE(answered.ok) << answered.message;
    EXPECT_THAT(answered.message, HasSubstr("«piep»"));
    const auto received = upstream.requests(ENDPOINT);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].header("Authorization"), "Bearer sk-check");
    EXPECT_EQ(part(received[0], "model"), "m-check");
    const auto wav = part(received[0], "file");
    ASSERT_TRUE(wav);
    const WavCheck sent = read_wav(*wav);
    ASSERT_TRUE(sent.audio) << sent.detail;
    EXPECT_DOUBLE_EQ(sent.audio->seconds(), 1.0);

    FakeAnswer slow = FakeAnswer::json(200, {{"text", "te laat"}});
    slow.delay = std::chrono::seconds(4);
    upstream.answer(ENDPOINT, slow);
    const auto start = std::chrono::steady_clock::now();
    const UpstreamCheck late = check_upstream(choice, std::chrono::seconds(1));
    EXPECT_FALSE(late.ok);
    EXPECT_THAT(late.message, HasSubstr("antwoordde niet binnen 1 seconde."));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "not the upstream's 4 s";
}

TEST_F(WhisperUpstream, BadUploadsAreRefusedBeforeAnythingGoesUpstream) {
    upstream.answer(ENDPOINT, FakeAnswer::json(200, {{"text", "ok"}}));
    const auto transcriber = transcriber_for(upstream.base_url());
    struct Bad {
        const char* name;
        std::function<void(TranscriptionRequest&)> spoil;
        const char* detail_part;
    };
    const Bad cases[] = {
        {"unknown engine", [](TranscriptionRequest& r) { r.engine = "deepspeech"; }, "Onbekende herkenner"},
        {"not a WAV", [](TranscriptionRequest& r) { r.wav = "ID3 an mp3"; }, "geen WAV-bestand"},
        {"no file", [](TranscriptionRequest& r) { r.wav.clear(); }, "geen audio"},
        {"bad language", [](TranscriptionRequest& r) { r.language = "dutch!"; }, "geen taalcode"},
        {"bad duration", [](TranscriptionRequest& r) { r.duration = "lang"; }, "geen duur"},
        {"duration of another recording", [](TranscriptionRequest& r) { r.duration = "9.5"; }, "klopt niet"},
    };
    for (const auto& c : cases) {
        TranscriptionRequest r = request();
        c.spoil(r);
        const TranscriptionOutcome outcome = transcriber->transcribe(r);
        EXPECT_EQ(outcome.status, 400) << c.name;
        EXPECT_THAT(outcome.detail, HasSubstr(c.detail_part)) << c.name;
    }
    EXPECT_TRUE(upstream.requests().empty());
}

}  // namespace
}  // namespace mirla::service

namespace mirla::service {
namespace {

std::vector<std::int16_t> tone(int ms, double amplitude = 8000) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(ms) * 16);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(amplitude * std::sin(static_cast<double>(i) * 0.1728));
    return samples;
}

StreamRequest stream_request(std::vector<WordEntry> words = {}) {
    return StreamRequest{"en", "whisper", "true", std::move(words), {}};
}

// A phrase, a pause, another phrase: the first goes upstream while the second is still being spoken (its
// answer is slow, so the two are in flight at once), and the texts come back joined in the spoken order,
// through the word list and polishing as an upload's.
TEST_F(WhisperUpstream, AStreamSendsEachPhraseAtItsPauseAndJoinsTheTextsInOrder) {
    upstream.queue(ENDPOINT, [] {
        FakeAnswer slow = FakeAnswer::json(200, {{"text", " go forward "}});
        slow.delay = std::chrono::milliseconds(400);
        return slow;
    }());
    upstream.queue(ENDPOINT, FakeAnswer::json(200, {{"text", "ten meters"}}));
    auto transcriber = transcriber_for(upstream.base_url());
    StreamOpening opening = transcriber->open_stream(stream_request({{"Tien", {"ten"}}}), [] {});
    ASSERT_TRUE(opening.stream) << opening.refusal.detail;

    std::vector<std::int16_t> first = tone(1000), pause(16 * 600, 0);
    first.insert(first.end(), pause.begin(), pause.end());
    ASSERT_TRUE(opening.stream->take(first));
    ASSERT_TRUE(
        test::poll_until([&] { return upstream.requests(ENDPOINT).size() == 1; }, std::chrono::seconds(5)))
        << "the first phrase goes upstream at its pause, before the stream ends";
    ASSERT_TRUE(opening.stream->take(tone(700)));
    const TranscriptionOutcome outcome = opening.stream->finish();

    ASSERT_EQ(outcome.status, 200) << outcome.detail;
    EXPECT_EQ(outcome.engine, "whisper");
    EXPECT_EQ(outcome.raw_text, "go forward ten meters");
    EXPECT_EQ(outcome.text, "Go forward Tien meters.");
    const auto received = upstream.requests(ENDPOINT);
    ASSERT_EQ(received.size(), 2u);
    // 1 s of tone and the 400 ms of quiet that made the pause; then the last 200 ms of it and the tone.
    EXPECT_EQ(received[0].parts[0].data.size(), 44u + 2 * 16 * 1400);
    EXPECT_EQ(received[1].parts[0].data.size(), 44u + 2 * 16 * 900);
    for (const auto& r : received) {
        EXPECT_EQ(part(r, "language"), "en");
        EXPECT_EQ(part(r, "prompt"), "Tien");
    }
}

TEST_F(WhisperUpstream, AStreamFailsAsAnUploadWhenASegmentFailsUpstream) {
    upstream.queue(ENDPOINT, FakeAnswer::json(200, {{"text", "go forward"}}));
    upstream.queue(ENDPOINT, FakeAnswer::json(500, {{"error", "kapot"}}));
    auto transcriber = transcriber_for(upstream.base_url());
    StreamOpening opening = transcriber->open_stream(stream_request(), [] {});
    ASSERT_TRUE(opening.stream);
    std::vector<std::int16_t> audio = tone(800), pause(16 * 500, 0), second = tone(800);
    audio.insert(audio.end(), pause.begin(), pause.end());
    audio.insert(audio.end(), second.begin(), second.end());
    ASSERT_TRUE(opening.stream->take(audio));
    const TranscriptionOutcome outcome = opening.stream->finish();
    EXPECT_EQ(outcome.status, 502);
    EXPECT_THAT(outcome.detail, HasSubstr("status 500"));
    EXPECT_EQ(outcome.text, "");
}

}  // namespace
}  // namespace mirla::service
