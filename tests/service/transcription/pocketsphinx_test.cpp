/*
 * Runs the built-in recogniser on recorded speech and checks what comes back: the text, the status
 * and the wording of refusals. The early tests go through one transcriber that the fixture shares,
 * and build their own when they need another model folder or an unloaded pool. Tests about waiting
 * or about what a decoder remembers bypass it and drive a recogniser with a single decoder, so
 * that every request meets the same one. Expected texts are mostly not spelled out but taken from
 * an earlier run on the same samples, after checking that this run heard something.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "service/transcription/pcm_wav.h"
#include "service/transcription/pocketsphinx_recogniser.h"
#include "service/transcription/transcriber_factory.h"
#include "speech_corpus.h"
#include "support/child_process.h"
#include "support/temp_home.h"

namespace mirla::service {
namespace {

using testing::HasSubstr;

// Polish is off here so that `text` can be compared with `raw_text`; tests that need another
// engine, language or polish change the returned copy.
TranscriptionRequest english(const std::string& wav) {
    TranscriptionRequest request;
    request.wav = wav;
    request.language = "en";
    request.engine = "pocketsphinx";
    request.polish = "false";
    return request;
}

// The recordings and the transcriber live in static pointers because gtest makes a new fixture
// object for each test, while loading them is only affordable once. Tests therefore share the
// transcriber's state: one that needs it not yet loaded must make its own.
class Pocketsphinx : public testing::Test {
  protected:
    // One transcriber for the suite: each loads the model once per concurrent request, seconds apiece.
    static void SetUpTestSuite() {
        recordings_ = new std::vector<test::SpokenRecording>(test::spoken_recordings());
        // `release` hands ownership to the raw static pointer, so TearDownTestSuite has to delete
        // it.
        shared_ = make_transcriber(TranscriberOptions{}).release();
    }
    static void TearDownTestSuite() {
        delete recordings_;
        delete shared_;
    }
    // A fatal failure in SetUp keeps the test body from running, so the fixed indexes used below,
    // up to `recordings()[4]`, stay within the list.
    void SetUp() override { ASSERT_EQ(recordings_->size(), 6u) << "pocketsphinx-testdata is not installed"; }
    static const std::vector<test::SpokenRecording>& recordings() { return *recordings_; }

    // Set when the fixture object is constructed, which gtest does after SetUpTestSuite, so
    // `shared_` is already filled by then.
    Transcriber* const transcriber = shared_;

  private:
    static std::vector<test::SpokenRecording>* recordings_;
    static Transcriber* shared_;
};
std::vector<test::SpokenRecording>* Pocketsphinx::recordings_ = nullptr;
Transcriber* Pocketsphinx::shared_ = nullptr;

// Measured with Debian 12's en-us model: 20 errors in 75 words (27 %), most of them in the LibriVox sentences
// ("mister" heard as "mr", "ill disposed" as "until this blows"); "go forward ten meters" comes out whole.
// The bounds leave room for a rebuilt model, not for a recogniser that no longer hears the speech (a decoder
// fed the wrong byte order or rate scores near 100 %).
TEST_F(Pocketsphinx, RecognisesRealSpeechWithinAMeasuredWordErrorRate) {
    // Errors and words are summed over all recordings before dividing, so a long sentence weighs
    // more than a short one.
    std::size_t errors = 0, words = 0;
    for (const auto& recording : recordings()) {
        const TranscriptionOutcome outcome = transcriber->transcribe(english(recording.wav));
        ASSERT_EQ(outcome.status, 200) << recording.name << ": " << outcome.detail;
        EXPECT_EQ(outcome.engine, "pocketsphinx");
        EXPECT_EQ(outcome.text, outcome.raw_text)
            << "without a word list or polish the text is the recognition";
        const std::size_t wrong = test::word_errors(recording.transcript, outcome.raw_text);
        std::printf("%s: %zu errors in %zu words: '%s'\n", recording.name.c_str(), wrong,
                    test::word_count(recording.transcript), outcome.raw_text.c_str());
        errors += wrong;
        words += test::word_count(recording.transcript);
        // The short command gets a bound of its own, because in the total a complete miss of its
        // four words could go unnoticed.
        if (recording.name == "goforward") {
            EXPECT_LE(wrong, 1u);
        }
    }
    // With 75 words, 26 errors still pass (0.347) and 27 do not (0.36).
    EXPECT_LE(static_cast<double>(errors) / static_cast<double>(words), 0.35);
}

TEST_F(Pocketsphinx, ConcurrentRequestsEachGetTheirOwnRecognition) {
    const std::string& wav = recordings()[0].wav;
    // The text of a request without competition is the yardstick; it must not be empty, or six
    // failed recognitions could agree with it.
    const std::string alone = transcriber->transcribe(english(wav)).raw_text;
    ASSERT_FALSE(alone.empty());
    // Sized before the threads start: each thread writes through a reference to its own element,
    // and a growing vector would move the elements away from under it.
    std::vector<TranscriptionOutcome> outcomes(6);
    std::vector<std::thread> threads;
    for (auto& outcome : outcomes)
        threads.emplace_back([&] { outcome = transcriber->transcribe(english(wav)); });
    // The outcomes may only be read after the joins, which also order the threads' writes before
    // the checks.
    for (auto& thread : threads) thread.join();
    for (const auto& outcome : outcomes) {
        EXPECT_EQ(outcome.status, 200) << outcome.detail;
        EXPECT_EQ(outcome.raw_text, alone);
    }
}

TEST_F(Pocketsphinx, WhisperWithoutAnUpstreamFallsBackAndPolishes) {
    TranscriptionRequest request = english(recordings()[0].wav);
    request.engine = "";  // the service-wide default, whisper
    request.polish = "true";
    // Mixed case and a region, so the request succeeds only if the code is reduced to the plain
    // "en" that the model serves.
    request.language = "EN-us";
    const TranscriptionOutcome outcome = transcriber->transcribe(request);
    ASSERT_EQ(outcome.status, 200) << outcome.detail;
    EXPECT_EQ(outcome.engine, "pocketsphinx");
    // Checked fatally first, since `back` and `front` on an empty string are undefined.
    ASSERT_FALSE(outcome.raw_text.empty());
    // The recognition itself has no full stop, which shows that the one in `text` was added by the
    // polish; likewise the first letter, "g" becoming "G".
    EXPECT_NE(outcome.raw_text.back(), '.');
    EXPECT_EQ(outcome.text.back(), '.');
    EXPECT_EQ(outcome.text.front(), std::toupper(outcome.raw_text.front()));
}

TEST_F(Pocketsphinx, SilenceAndAnEmptyRecordingGiveEmptyTexts) {
    for (std::size_t samples : {0u, 16000u}) {
        // Keeps the 44-byte header of a real recording and replaces its samples by zeros, two
        // bytes for each sample.
        std::string wav = recordings()[0].wav.substr(0, 44) + std::string(2 * samples, '\0');
        // Both sizes in the header must match the new length, low byte first: the data size at
        // offset 40 and the file size less 8 at offset 4. For 16000 samples these are 32000 (00 7D
        // 00 00) and 32036 (24 7D 00 00); for none, 0 and 36.
        for (int i = 0; i < 4; ++i) {
            wav[40 + i] = static_cast<char>(((2 * samples) >> (8 * i)) & 0xff);
            wav[4 + i] = static_cast<char>(((wav.size() - 8) >> (8 * i)) & 0xff);
        }
        TranscriptionRequest request = english(wav);
        // Polish is on so that the test also shows it adds no lone full stop to an empty text.
        request.polish = "true";
        const TranscriptionOutcome outcome = transcriber->transcribe(request);
        EXPECT_EQ(outcome.status, 200) << samples << ": " << outcome.detail;
        EXPECT_EQ(outcome.raw_text, "") << samples;
        EXPECT_EQ(outcome.text, "") << samples;
    }
}

TEST_F(Pocketsphinx, ALanguageWithoutAModelIsRefusedWithHowToConfigureOne) {
    // A known language is named in words, an unknown code is quoted as it was sent, and both
    // "auto" and an empty language get the answer that the recogniser cannot determine the
    // language itself.
    const std::pair<const char*, const char*> cases[] = {
        {"nl", "Nederlands (nl)"}, {"auto", "niet zelf bepalen"}, {"", "niet zelf bepalen"}, {"xq", "'xq'"}};
    // Without an upstream, whisper falls back to the built-in recogniser, so both engines must
    // refuse alike.
    for (const char* engine : {"pocketsphinx", "whisper"}) {
        for (const auto& [language, named] : cases) {
            TranscriptionRequest request = english(recordings()[0].wav);
            request.engine = engine;
            request.language = language;
            const TranscriptionOutcome outcome = transcriber->transcribe(request);
            EXPECT_EQ(outcome.status, 422) << engine << " " << language;
            EXPECT_THAT(outcome.detail, HasSubstr(named)) << engine << " " << language;
            EXPECT_THAT(outcome.detail, HasSubstr("--whisper-url")) << engine << " " << language;
        }
    }
}

TEST_F(Pocketsphinx, AModelFolderWithoutTheModelIsALanguageWithoutOne) {
    // The folder exists but is empty. That counts as a missing model, hence 422 as for any
    // unserved language, and not the 500 of a model that is there but fails to load.
    test::TempHome folder;
    TranscriberOptions options;
    options.pocketsphinx_model_dir = folder.path().string();
    const TranscriptionOutcome outcome = make_transcriber(options)->transcribe(english(recordings()[0].wav));
    EXPECT_EQ(outcome.status, 422);
    EXPECT_THAT(outcome.detail, HasSubstr("Engels (en)"));
}

TEST_F(Pocketsphinx, AnUnreadableModelIsAPlainFailure) {
    test::TempHome folder;
    // The subfolder has to be made first, because `ofstream` creates no directories. With the
    // three files in place the model counts as present, and the failure comes only when it is
    // loaded.
    std::filesystem::create_directories(folder.path() / "en-us");
    for (const char* file : {"en-us/mdef", "en-us.lm.bin", "cmudict-en-us.dict"})
        std::ofstream(folder.path() / file) << "not a model\n";
    TranscriberOptions options;
    options.pocketsphinx_model_dir = folder.path().string();
    const TranscriptionOutcome outcome = make_transcriber(options)->transcribe(english(recordings()[0].wav));
    EXPECT_EQ(outcome.status, 500);
    EXPECT_THAT(outcome.detail, HasSubstr("kon niet worden geladen"));
}

// What /healthz reports: nothing is ready before `load`, and after it the pool says why it cannot serve.
TEST_F(Pocketsphinx, ThePoolIsReadyOnceLoadedOrSaysWhyNot) {
    test::TempHome empty, damaged;
    std::filesystem::create_directories(damaged.path() / "en-us");
    for (const char* file : {"en-us/mdef", "en-us.lm.bin", "cmudict-en-us.dict"})
        std::ofstream(damaged.path() / file) << "not a model\n";
    struct Case {
        std::string model_dir, upstream;
        const char* detail_after_load;  // empty: ready
    };
    // An upstream makes up for an absent model but not for a damaged one: the third case is ready,
    // the fourth is not.
    const Case cases[] = {
        {"", "", ""},
        {empty.path().string(), "",
         "Er is geen herkenner: geen ingebouwd spraakmodel en geen Whisper-server (Spraakherkenning in de "
         "webapp, of --whisper-url)."},
        {empty.path().string(), "http://127.0.0.1:9", ""},
        {damaged.path().string(), "http://127.0.0.1:9", "kon niet worden geladen"},
    };
    for (const Case& c : cases) {
        TranscriberOptions options;
        options.pocketsphinx_model_dir = c.model_dir;
        options.whisper_url = c.upstream;
        // A new transcriber for each case, since the suite's shared one may have been loaded by an
        // earlier test.
        const auto transcriber = make_transcriber(options);
        const RecogniserPool before = transcriber->pool();
        EXPECT_FALSE(before.ready) << c.model_dir;
        EXPECT_EQ(before.detail, "De herkenners worden nog geladen.") << c.model_dir;
        transcriber->load();
        const RecogniserPool after = transcriber->pool();
        EXPECT_EQ(after.ready, std::string(c.detail_after_load).empty()) << c.model_dir << " " << c.upstream;
        // For the ready cases the expected detail is empty and matches any text, so there only the
        // check of `ready` counts.
        EXPECT_THAT(after.detail, HasSubstr(c.detail_after_load)) << c.model_dir << " " << c.upstream;
        EXPECT_EQ(after.waiting, 0u);
    }
}

// The queue length in /metrics: requests beyond the pool's decoders wait, and are counted while they do.
TEST_F(Pocketsphinx, RequestsBeyondThePoolAreCountedAsWaiting) {
    PocketsphinxRecogniser recogniser("/usr/share/pocketsphinx/model/en-us", 1);
    std::string error;
    // Loading beforehand leaves the requests nothing to wait for but the decoder.
    ASSERT_TRUE(recogniser.preload(error)) << error;
    const WavCheck wav = read_wav(recordings()[0].wav);
    ASSERT_TRUE(wav.audio);
    // The three threads read this one input, so it and `wav` must outlive the joins below.
    const RecognitionInput input{*wav.audio, "en", ""};
    std::vector<Recognition> answers(3);
    std::vector<std::thread> requests;
    for (auto& answer : answers) requests.emplace_back([&] { answer = recogniser.recognise(input); });
    std::size_t most_waiting = 0;
    // Three requests on one decoder: while one decodes (about 0.4 s apiece), the others wait.
    test::poll_until(
        [&] {
            // Keeps the highest count seen, as the queue shrinks again while it is being polled;
            // polling ends early once two wait.
            most_waiting = std::max(most_waiting, recogniser.waiting());
            return most_waiting == 2;
        },
        std::chrono::seconds(10));
    for (auto& request : requests) request.join();
    // One is enough here: on a busy machine the polling may miss the moment when both others wait.
    EXPECT_GE(most_waiting, 1u);
    EXPECT_EQ(recogniser.waiting(), 0u) << "every waiting request was served";
    for (const auto& answer : answers) EXPECT_EQ(answer.text, "go forward ten meters") << answer.detail;
}

// The gain is in tenths: 10 leaves the samples as they are, 2 turns 1000 into 200. Above 10 a loud
// sample could leave the 16-bit range. An unreadable WAV gives no samples.
std::vector<std::int16_t> samples_of(const test::SpokenRecording& recording, int gain_tenths = 10) {
    const WavCheck wav = read_wav(recording.wav);
    std::vector<std::int16_t> samples =
        wav.audio ? pcm_samples(wav.audio->samples) : std::vector<std::int16_t>();
    for (std::int16_t& sample : samples) sample = static_cast<std::int16_t>(sample * gain_tenths / 10);
    return samples;
}

// A stream of `samples` by `speaker` in the pieces a client sends, on a recogniser with nobody else.
std::string streamed(PocketsphinxRecogniser& recogniser, const std::string& speaker,
                     const std::vector<std::int16_t>& samples) {
    // The pieces are 1600 samples and the last may be shorter: 4000 samples go as 1600, 1600 and
    // 800.
    const auto stream = recogniser.open_stream([] {}, speaker);
    for (std::size_t at = 0; at < samples.size(); at += 1600)
        EXPECT_TRUE(
            stream->take(std::span(samples).subspan(at, std::min<std::size_t>(1600, samples.size() - at))));
    const Recognition recognition = stream->finish();
    EXPECT_EQ(recognition.status, 200) << recognition.detail;
    return recognition.text;
}

// An unreadable WAV yields a single word, which fails the caller's check for more than ten words
// instead of comparing equal to itself.
std::string uploaded(PocketsphinxRecogniser& recogniser, const std::string& wav) {
    const WavCheck check = read_wav(wav);
    return check.audio ? recogniser.recognise(RecognitionInput{*check.audio, "en", ""}).text : "unreadable";
}

// The decoder remembers how it normalised its last utterance, and once fed in pieces it stays in the running
// normalisation: an upload's text then depended on the streams the decoder had served before.
TEST_F(Pocketsphinx, AnUploadsTextIsTheSameWhateverTheDecoderServedBefore) {
    // With one decoder, the streams in between are certain to pass through the one that serves
    // both uploads.
    PocketsphinxRecogniser recogniser("/usr/share/pocketsphinx/model/en-us", 1);
    const test::SpokenRecording& sentence = recordings()[1];
    const std::string first = uploaded(recogniser, sentence.wav);
    ASSERT_GT(test::word_count(first), 10u) << first;
    streamed(recogniser, "2", samples_of(recordings()[4], 2));  // another speaker, quietly
    streamed(recogniser, "3", samples_of(recordings()[0]));
    EXPECT_EQ(uploaded(recogniser, sentence.wav), first);
}

// Each stream starts from where its own speaker's last one left the normalisation, whoever dictated between.
TEST_F(Pocketsphinx, AStreamStartsFromItsOwnSpeakersNormalisation) {
    const std::vector<std::int16_t> sentence = samples_of(recordings()[1]);
    PocketsphinxRecogniser alone("/usr/share/pocketsphinx/model/en-us", 1);
    // The first pass only sets the speaker's normalisation; its text is not used, as the second
    // pass is the one to compare.
    streamed(alone, "1", sentence);
    const std::string second = streamed(alone, "1", sentence);
    ASSERT_GT(test::word_count(second), 10u) << second;

    // A fresh recogniser repeats the same two passes, now with a quiet second speaker in between
    // on the only decoder.
    PocketsphinxRecogniser shared("/usr/share/pocketsphinx/model/en-us", 1);
    streamed(shared, "1", sentence);
    streamed(shared, "2", samples_of(recordings()[4], 2));
    EXPECT_EQ(streamed(shared, "1", sentence), second);
}

// The client warns from this answer before anyone dictates, so it must say exactly what an upload meets.
TEST_F(Pocketsphinx, TheLanguagesToldAreTheLanguagesTranscribed) {
    // No samples: the recogniser is chosen as for speech, and nothing needs decoding.
    std::string empty = recordings()[0].wav.substr(0, 44);
    // Data size 0 and file size 44 - 8 = 36, so only the byte at offset 4 is not zero.
    for (int i = 0; i < 4; ++i) {
        empty[40 + i] = 0;
        empty[4 + i] = static_cast<char>((36 >> (8 * i)) & 0xff);
    }
    for (const char* engine : {"", "pocketsphinx", "whisper", "PocketSphinx"}) {
        const ServedLanguages served = transcriber->served_languages(engine);
        EXPECT_EQ(served.detail, "") << engine;
        EXPECT_FALSE(served.every_language) << engine;
        EXPECT_EQ(served.languages, std::vector<std::string>{"en"}) << engine;
        const std::pair<const char*, bool> languages[] = {
            {"en", true}, {"EN-us", true}, {"nl", false}, {"auto", false}, {"de", false}};
        for (const auto& [language, told] : languages) {
            TranscriptionRequest request = english(empty);
            request.engine = engine;
            request.language = language;
            // Compared with 422 and not with 200, because the list of languages promises only that
            // the language is not refused.
            EXPECT_EQ(transcriber->transcribe(request).status != 422, told) << engine << " " << language;
        }
    }
    EXPECT_THAT(transcriber->served_languages("kaldi").detail, HasSubstr("Onbekende herkenner"));

    test::TempHome folder;
    TranscriberOptions options;
    options.pocketsphinx_model_dir = folder.path().string();
    EXPECT_EQ(make_transcriber(options)->served_languages("").languages, std::vector<std::string>{})
        << "without the model no language is served";
}

}  // namespace
}  // namespace mirla::service
