/*
 * Hands recordings to the engine, mostly by calling _send directly, and checks what reaches the
 * fake service and what comes back to the user: the inserted text, history, log, error message,
 * state and the recording kept for a resend. _send returns when its request is done, so results
 * can be read right after it; a resend or a hotkey release works in the background and needs
 * settle first. Queued answers are used once each before the standing answer of a route. Tests
 * about overlap put _send on a thread and delay the answer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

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
using testing::HasSubstr;
using testing::IsEmpty;

FakeAnswer recognised(const std::string& text) { return FakeAnswer::json(200, Json{{"text", text}}); }

// Its detail is a valid text. The tests that use it for a 401, a failed refresh or a 5xx look at
// the outcome and not at that text, apart from the session message.
FakeAnswer status_only(int status) {
    FakeAnswer a;
    a.status = status;
    a.body = "{\"detail\": \"nee\"}";
    return a;
}

// Builds the bytes by value and not from memory, so it checks the file's byte order on any host.
// The cast to unsigned comes before the shift: -2 is 0xFFFE and gives FE, then FF.
std::string little_endian(const std::vector<std::int16_t>& samples) {
    std::string bytes;
    for (const std::int16_t s : samples) {
        bytes += static_cast<char>(static_cast<std::uint16_t>(s) & 0xFF);
        bytes += static_cast<char>(static_cast<std::uint16_t>(s) >> 8);
    }
    return bytes;
}

class Transcription : public LogWatchedTest {};

TEST_F(Transcription, SendsTheMultipartBodyPartByPart) {
    struct Case {
        std::string output, language;
        std::size_t samples;
        const char *polish, *duration;
    };
    // The duration is the number of samples divided by 16000, in at most two decimals and at least
    // one: 6000 samples are 0.375 s and go out as "0.38", 32000 as "2.0". "polish" is false for
    // raw output alone, as "both" needs the polished text too.
    const Case cases[] = {
        {"polished", "nl", 6000, "true", "0.38"},
        {"raw", "en", 32000, "false", "2.0"},
        {"both", "auto", 24000, "true", "1.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        TranscriptionRig rig(
            {.env = {{"DICTATION_OUTPUT", c.output}, {"DICTATION_ENGINE", "whisper-groot"}}});
        rig.service.answer("POST /transcribe", recognised("Hallo."));
        rig.settings.set_language(c.language);  // the live value at the moment of sending
        const auto samples = recording(c.samples, 1000);
        rig.engine->_send(samples, "kate");

        const auto requests = rig.transcriptions();
        ASSERT_EQ(requests.size(), 1u);
        const RecordedRequest& r = requests[0];
        EXPECT_EQ(r.header("Authorization"), "Bearer " + SIGNED_IN.access);
        // Must stop the test when it fails, because the code below reads the parts by index.
        ASSERT_EQ(r.parts.size(), 7u);
        std::vector<std::string> names, values;
        for (const auto& p : r.parts) names.push_back(p.name);
        // The first six parts are plain fields. A file name on one of them would make a server
        // treat it as an upload.
        for (std::size_t i = 0; i < 6; ++i) {
            values.push_back(r.parts[i].data);
            EXPECT_FALSE(r.parts[i].filename) << r.parts[i].name;
        }
        EXPECT_THAT(names,
                    ElementsAre("language", "polish", "engine", "app", "platform", "duration", "file"));
        EXPECT_THAT(values, ElementsAre(c.language, c.polish, "whisper-groot", "kate", "linux", c.duration));
        const RecordedPart& file = r.parts[6];
        EXPECT_EQ(file.filename, "audio.wav");
        EXPECT_EQ(file.content_type, "audio/wav");
        // A WAV header of 44 bytes and two bytes for each sample: 6000 samples make 12044 bytes.
        ASSERT_EQ(file.data.size(), 44 + 2 * c.samples);
        EXPECT_EQ(file.data.substr(0, 4), "RIFF");
        // Peak 1000: every sample goes out 25 times as loud.
        std::vector<std::int16_t> raised(samples);
        // The product is an int, hence the cast. With a peak of 1000 the loudest sample becomes
        // 25000, which still fits in 16 bits.
        for (auto& s : raised) s = static_cast<std::int16_t>(s * 25);
        EXPECT_EQ(file.data.substr(44), little_endian(raised));
    }
}

// Shows how the text is chosen. Both texts are trimmed first. "polished" takes text and falls back
// to raw_text when it is empty, "raw" does the reverse, and "both" puts raw_text above text unless
// the two are equal.
TEST_F(Transcription, InsertsTheChosenTextAndAppendsItToTheHistory) {
    struct Case {
        std::string output;
        Json answer;
        std::string inserted, logged;
    };
    const Case cases[] = {
        {"polished", Json{{"text", "  Goedemorgen.\n "}, {"raw_text", "goedemorgen"}}, "Goedemorgen.",
         "[OK/whisper/polished] 'Goedemorgen.'"},
        {"polished", Json{{"text", "Regel een.\nRegel twee."}}, "Regel een.\nRegel twee.",
         "[OK/whisper/polished] 'Regel een.\\nRegel twee.'"},
        {"polished", Json{{"text", ""}, {"raw_text", " ruw "}}, "ruw", "[OK/whisper/polished] 'ruw'"},
        {"raw", Json{{"text", "Gepolijst."}, {"raw_text", ""}}, "Gepolijst.",
         "[OK/whisper/raw] 'Gepolijst.'"},
        {"raw", Json{{"text", "Gepolijst."}, {"raw_text", "ruw"}}, "ruw", "[OK/whisper/raw] 'ruw'"},
        {"both", Json{{"text", "Gepolijst."}, {"raw_text", "ruw"}}, "ruw\nGepolijst.",
         "[OK/whisper/both] 'ruw\\nGepolijst.'"},
        {"both", Json{{"text", "Zelfde."}, {"raw_text", "Zelfde."}}, "Zelfde.",
         "[OK/whisper/both] 'Zelfde.'"},
        // The recogniser the service names is the one logged; one that is not a plain name is not.
        {"polished", Json{{"text", "Hallo."}, {"engine", "pocketsphinx"}}, "Hallo.",
         "[OK/pocketsphinx/polished] 'Hallo.'"},
        {"polished", Json{{"text", "Hallo."}, {"engine", "x] 'nep'\n[OK/y"}}, "Hallo.",
         "[OK/whisper/polished] 'Hallo.'"},
        {"polished", Json{{"text", "Hallo."}, {"engine", 7}}, "Hallo.", "[OK/whisper/polished] 'Hallo.'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.dump());
        TranscriptionRig rig({.env = {{"DICTATION_OUTPUT", c.output}}});
        rig.service.answer("POST /transcribe", FakeAnswer::json(200, c.answer));
        rig.engine->_send(recording(16000), "kate");

        EXPECT_THAT(rig.inserted(), ElementsAre(c.inserted));
        // The clipboard holds the same text as the one inserted.
        EXPECT_EQ(rig.desktop.clipboard(), c.inserted);
        const auto rows = _load_history();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["app"], "kate");
        EXPECT_EQ(rows[0]["text"], c.inserted);
        EXPECT_EQ(rig.engine->last_text_copy(), c.inserted);
        EXPECT_FALSE(rig.engine->last_failed_copy());
        EXPECT_EQ(rig.engine->state(), EngineState::idle);
        EXPECT_THAT(rig.errors(), IsEmpty());
        // The line break at the end proves that the entry stops there. Breaks within a text are
        // written as \n in the log, so one dictation stays on one line; an engine name with a
        // break in it would split the entry, and "whisper" is logged instead.
        EXPECT_THAT(log(), HasSubstr(c.logged + "\n"));
    }
}

TEST_F(Transcription, A401IsRefreshedOnceAndTheRequestRepeated) {
    TranscriptionRig rig;
    // Only the first attempt is refused; the repeat gets the standing answer.
    rig.service.queue("POST /transcribe", status_only(401));
    rig.service.answer("POST /transcribe", recognised("Na verversen."));
    rig.service.answer("POST /auth/refresh",
                       FakeAnswer::json(200, Json{{"access_token", REFRESHED.access},
                                                  {"refresh_token", REFRESHED.refresh}}));
    rig.engine->_send(recording(8000), "kate");

    const auto requests = rig.transcriptions();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + SIGNED_IN.access);
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + REFRESHED.access);
    // The repeat carries the same audio, byte for byte, so the gain is not applied a second time.
    EXPECT_EQ(requests[1].parts[6].data, requests[0].parts[6].data);
    EXPECT_EQ(rig.service.requests("POST /auth/refresh").size(), 1u);
    EXPECT_THAT(rig.inserted(), ElementsAre("Na verversen."));
    EXPECT_THAT(rig.errors(), IsEmpty());
}

// Three ways in which a 401 stays a 401. Each ends in the same message and keeps the recording,
// and they differ in how often the recording and the refresh are sent.
TEST_F(Transcription, RefusedCredentialsEndInTheSessionMessage) {
    struct Case {
        const char* what;
        bool legacy_direct;
        FakeAnswer refresh;
        std::size_t transcriptions, refreshes;
        const char* bearer;
    };
    const Case cases[] = {
        {"a refresh that fails", false, status_only(400), 1, 1, "acc-s3cr3t-1"},
        {"a refresh whose new token is refused too", false,
         FakeAnswer::json(200,
                          Json{{"access_token", REFRESHED.access}, {"refresh_token", REFRESHED.refresh}}),
         2, 1, "acc-s3cr3t-2"},
        {"legacy direct mode: no refresh at all", true, status_only(200), 1, 0, "key-s3cr3t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TranscriptionRig rig({.env = {}, .signed_in = !c.legacy_direct, .legacy_direct = c.legacy_direct});
        // A standing answer, so a repeat with a fresh token is refused as well.
        rig.service.answer("POST /transcribe", status_only(401));
        rig.service.answer("POST /auth/refresh", c.refresh);
        const auto samples = recording(9000);
        rig.engine->_send(samples, "kate");

        const auto requests = rig.transcriptions();
        ASSERT_EQ(requests.size(), c.transcriptions);
        // The last request shows which credential was tried last: the old token after a failed
        // refresh, the new one after a refresh that worked, the fixed key in direct mode.
        EXPECT_EQ(requests.back().header("Authorization"), std::string("Bearer ") + c.bearer);
        EXPECT_EQ(rig.service.requests("POST /auth/refresh").size(), c.refreshes);
        EXPECT_THAT(rig.errors(), ElementsAre(M2));
        EXPECT_THAT(log(), HasSubstr("[!!] " + M2 + "\n"));
        const auto failed = rig.engine->last_failed_copy();
        ASSERT_TRUE(failed);
        // What is kept is the finished WAV with the gain already in it, so a resend needs no
        // further work on the samples.
        EXPECT_EQ(std::string(failed->wav.begin(), failed->wav.end()), to_wav(apply_gain(samples)));
        EXPECT_THAT(rig.inserted(), IsEmpty());
        EXPECT_EQ(rig.engine->state(), EngineState::idle);
    }
}

TEST_F(Transcription, LegacyDirectModeNeedsNoSignIn) {
    TranscriptionRig rig({.env = {}, .signed_in = false, .legacy_direct = true});
    // Direct mode sends the fixed key, so the engine must work without any account object.
    rig.engine->set_account(nullptr);
    rig.service.answer("POST /transcribe", recognised("Direct."));
    rig.engine->_send(recording(8000), "");
    ASSERT_EQ(rig.transcriptions().size(), 1u);
    EXPECT_EQ(rig.transcriptions()[0].header("Authorization"), "Bearer " + STATIC_KEY);
    // An empty application name is sent as an empty field and not left out.
    EXPECT_EQ(part(rig.transcriptions()[0], "app"), "");
    EXPECT_THAT(rig.inserted(), ElementsAre("Direct."));
}

TEST_F(Transcription, NotSignedInMakesNoRequest) {
    TranscriptionRig rig({.env = {}, .signed_in = false});
    rig.tokens->pair = {"", "ref-s3cr3t-1"};  // a refresh token alone does not count as signed in
    rig.engine->_send(recording(8000), "kate");
    // Covers every route, so a refresh with the remaining token would be noticed too.
    EXPECT_THAT(rig.service.requests(), IsEmpty());
    EXPECT_THAT(rig.errors(), ElementsAre(M1));
    EXPECT_THAT(log(), HasSubstr("[!!] " + M1 + "\n"));
    // The recording survives, so it can be sent from the menu after signing in.
    EXPECT_TRUE(rig.engine->last_failed_copy());
    EXPECT_EQ(rig.engine->state(), EngineState::idle);
}

// A token store whose user signs out right after the first look: the signed-in check sees the pair,
// the request that follows finds none.
class SignedOutAfterOneRead final : public TokenStore {
  public:
    bool read(TokenPair& pair, std::string&) override {
        // The counter goes up at each read: the first gives the signed-in pair, later ones an
        // empty pair. Both report success, so the engine meets a signed-out user and not a store
        // that can't be read.
        pair = reads_++ == 0 ? SIGNED_IN : TokenPair{};
        return true;
    }
    // Accepts the pair without storing it, so nothing can bring the sign-in back.
    bool write(const TokenPair&, std::string&) override { return true; }
    bool clear(std::string&) override { return true; }

  private:
    int reads_ = 0;
};

// The engine checks for a sign-in before it builds the request, and the tokens are read again for
// the request itself. A pair that is gone by then must give the same message as no sign-in at all.
TEST_F(Transcription, ASignOutBetweenTheCheckAndTheRequestIsNotSignedInNotUnreachable) {
    TranscriptionRig rig;
    Account leaving(rig.service.base_url(), std::make_unique<SignedOutAfterOneRead>());
    // Replaces the rig's own account, which would still be signed in.
    rig.engine->set_account(&leaving);
    rig.engine->_send(recording(8000), "kate");
    EXPECT_THAT(rig.service.requests(), IsEmpty());
    EXPECT_THAT(rig.errors(), ElementsAre(M1));
    EXPECT_TRUE(rig.engine->last_failed_copy());
}

// Takes the body as it is, so a test can send broken JSON, a page or nothing at all.
FakeAnswer body(const std::string& text, int status = 200) {
    FakeAnswer a;
    a.status = status;
    a.body = text;
    return a;
}

// Covers server errors, answers of the wrong shape and answers that break off. All share one
// opening, followed by the cause in parentheses, and all keep the recording.
TEST_F(Transcription, EveryOtherFaultEndsInTheUnreachableMessage) {
    FakeAnswer cut = body("{\"text\": \"" + std::string(5000, 'a') + "\"}");
    // The body is about 5000 bytes long, so the connection ends well before the JSON does.
    cut.cut_after = 100;
    struct Case {
        const char* what;
        FakeAnswer answer;
        const char* reason;  // a word of the error's text between the parentheses
    };
    // An empty reason matches any text. The last two cases use it because their wording is not
    // fixed here; the length check below still demands that some cause is given.
    const Case cases[] = {
        {"status 500 without a body", body("", 500), "500"},
        {"status 502 with a page", body("<html>bad gateway</html>", 502), "502"},
        {"status 599 with a detail that is no text", body("{\"detail\": 5}", 599), "599"},
        {"a body that is not JSON", body("<html>bad gateway</html>"), "JSON"},
        {"an empty body", body(""), "JSON"},
        {"a JSON array", body("[\"text\"]"), "JSON"},
        {"text as a number", body("{\"text\": 42}"), "\"text\""},
        {"text as null", body("{\"text\": null}"), "\"text\""},
        {"raw_text as an object", body("{\"text\": \"ok\", \"raw_text\": {}}"), "\"raw_text\""},
        {"a huge body", body("{\"text\": \"" + std::string(MAX_RESPONSE_BYTES + 10, 'a') + "\"}"), ""},
        {"a server that closes mid-answer", cut, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TranscriptionRig rig;
        rig.service.answer("POST /transcribe", c.answer);
        const auto samples = recording(7000);
        rig.engine->_send(samples, "kate");

        const auto errors = rig.errors();
        ASSERT_EQ(errors.size(), 1u);
        // rfind from position 0 looks at the start alone, so this is a test for the opening words.
        EXPECT_EQ(errors[0].rfind(M3_START, 0), 0u) << errors[0];
        EXPECT_EQ(errors[0].back(), ')');
        // The one extra character is the closing parenthesis, so the message must hold more than
        // that.
        EXPECT_GT(errors[0].size(), M3_START.size() + 1) << "the error's text is missing";
        EXPECT_THAT(errors[0].substr(M3_START.size()), HasSubstr(c.reason));
        EXPECT_THAT(log(), HasSubstr("[!!] " + errors[0] + "\n"));
        const auto failed = rig.engine->last_failed_copy();
        ASSERT_TRUE(failed);
        EXPECT_EQ(std::string(failed->wav.begin(), failed->wav.end()), to_wav(apply_gain(samples)));
        EXPECT_EQ(failed->target_app, "kate");
        // 7000 samples divided by 16000 is 0.4375, rounded to two decimals.
        EXPECT_EQ(failed->duration, 0.44);
        EXPECT_THAT(rig.inserted(), IsEmpty());
        EXPECT_TRUE(_load_history().empty());
        EXPECT_EQ(rig.engine->state(), EngineState::idle);
    }
}

// The service's own words reach the user; only what a later attempt can mend is kept for the menu's resend.
TEST_F(Transcription, TheServicesDetailIsShownAndOnlyAMendableFailureIsKeptForAResend) {
    const std::string no_model =
        "Voor de taal Nederlands (nl) is geen spraakmodel op deze computer; de ingebouwde spraakherkenning "
        "kent alleen Engels (en).";
    const std::string resend = " Probeer 'Laatste opname opnieuw versturen' in het menu.";
    // Longer than what is shown: the expected message keeps 600 characters and ends in an
    // ellipsis.
    const std::string wordy(1000, 'w');
    struct Case {
        FakeAnswer answer;
        std::string shown;
        bool kept;
    };
    // 400, 413 and 422 refuse the recording itself and are not kept; 429 and 503 can pass, so they
    // are kept and the message points to the resend. White space in a detail is trimmed and a line
    // break becomes a space. Without a detail a fixed sentence takes its place.
    const Case cases[] = {
        {FakeAnswer::json(422, Json{{"detail", no_model}}), no_model + " (HTTP 422)", false},
        {FakeAnswer::json(400, Json{{"detail", "  Onbekende\nherkenner.  "}}),
         "Onbekende herkenner. (HTTP 400)", false},
        {body("", 413), "De server weigerde de opname. (HTTP 413)", false},
        {FakeAnswer::json(503, Json{{"detail", "De opslag is even weg."}}),
         "De opslag is even weg." + resend + " (HTTP 503)", true},
        {FakeAnswer::json(429, Json{{"detail", "Te veel tegelijk."}}),
         "Te veel tegelijk." + resend + " (HTTP 429)", true},
        {FakeAnswer::json(422, Json{{"detail", wordy}}), std::string(600, 'w') + "… (HTTP 422)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        TranscriptionRig rig;
        // An earlier outage left a recording for the menu; the answer below is about a later one.
        rig.service.queue("POST /transcribe", body("", 500));
        // Leaves a recording for "kate" behind, so the checks below can tell an old kept recording
        // from the new one.
        rig.engine->_send(recording(7000), "kate");
        ASSERT_TRUE(rig.engine->last_failed_copy());

        rig.service.answer("POST /transcribe", c.answer);
        const auto samples = recording(9000);
        rig.engine->_send(samples, "gedit");
        const auto errors = rig.errors();
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[1], c.shown);
        EXPECT_THAT(log(), HasSubstr("[!!] " + c.shown + "\n"));
        const auto failed = rig.engine->last_failed_copy();
        // A refusal must also clear the earlier recording; otherwise the menu would offer to
        // resend something other than what the user just saw fail.
        EXPECT_EQ(failed.has_value(), c.kept) << "the menu's resend item follows the last failure";
        // The later recording has replaced the one for "kate".
        if (failed) EXPECT_EQ(failed->target_app, "gedit");
        EXPECT_THAT(rig.inserted(), IsEmpty());
        EXPECT_EQ(rig.engine->state(), EngineState::idle);
    }
}

TEST_F(Transcription, ARefusedConnectionNamesTheAddressAndHowToStartTheServiceAndLogsTheCause) {
    std::string closed_base;
    {
        // Lives just for this block. Its address was real, and once it is gone nothing listens
        // there, so the connection is refused at once.
        FakeService gone;
        closed_base = gone.base_url();
    }
    TranscriptionRig rig({.env = {{"DICTATION_SERVER_URL", closed_base + "/transcribe"}}});
    rig.engine->_send(recording(7000), "kate");
    const auto errors = rig.errors();
    ASSERT_EQ(errors.size(), 1u);
    // The address is shown without "/transcribe", although the setting includes it.
    EXPECT_EQ(errors[0],
              M3_START + "de dienst op " + closed_base +
                  " is niet bereikbaar; start hem met 'bash scripts/run.sh' in de map van Mirla, of "
                  "met 'systemctl --user start mirla-service' als Mirla geïnstalleerd is)");
    EXPECT_THAT(log(), HasSubstr("[!] transcriptie naar " + closed_base + " kreeg geen antwoord: "));
    // The pattern may not cross a line break, so the cause has to be in the same log entry as the
    // address.
    EXPECT_THAT(log(), testing::ContainsRegex("kreeg geen antwoord: [^\n]*[Cc]onnect"))
        << "the transport's own text stays in the log";
    EXPECT_TRUE(rig.engine->last_failed_copy());
}

TEST_F(Transcription, ResendSendsTheSameRecordingWithTheSettingsOfTheMoment) {
    TranscriptionRig rig;
    // A standing success waits behind this one failure, so the resend gets through.
    rig.service.queue("POST /transcribe", status_only(500));
    rig.service.answer("POST /transcribe", recognised("Tweede poging."));
    rig.engine->_send(recording(10000, 20000), "kate");
    ASSERT_TRUE(rig.engine->last_failed_copy());

    // Changed between the two attempts: the resend must take the language of now, while the
    // recording and its other fields stay the same.
    rig.settings.set_language("en");
    rig.engine->resend_last();
    // resend_last returns before its request is done, so the second one has to be waited for.
    ASSERT_TRUE(rig.settle(2));
    const auto requests = rig.transcriptions();
    ASSERT_EQ(requests.size(), 2u);
    for (const char* same : {"file", "app", "duration", "engine", "polish", "platform"})
        EXPECT_EQ(part(requests[1], same), part(requests[0], same)) << same;
    // 10000 samples are exactly 0.625 s. A tie goes to the even digit, hence 0.62 here, while
    // 0.375 becomes 0.38 elsewhere.
    EXPECT_EQ(part(requests[1], "duration"), "0.62");
    EXPECT_EQ(part(requests[0], "language"), "nl");
    EXPECT_EQ(part(requests[1], "language"), "en");
    EXPECT_THAT(rig.inserted(), ElementsAre("Tweede poging."));
    EXPECT_FALSE(rig.engine->last_failed_copy());  // the menu's resend item is disabled again
    EXPECT_EQ(_load_history().size(), 1u);
}

TEST_F(Transcription, AResendThatFailsKeepsTheRecording) {
    TranscriptionRig rig;
    // A standing answer, so the resend fails as well.
    rig.service.answer("POST /transcribe", status_only(502));
    rig.engine->_send(recording(7000), "kate");
    const auto first = rig.engine->last_failed_copy();
    ASSERT_TRUE(first);
    rig.engine->resend_last();
    ASSERT_TRUE(rig.settle(2));
    EXPECT_EQ(rig.errors().size(), 2u);
    const auto again = rig.engine->last_failed_copy();
    ASSERT_TRUE(again);
    // The WAV must come through unchanged. If the gain were applied again on each resend, the
    // recording would grow louder with every attempt.
    EXPECT_EQ(again->wav, first->wav);
    EXPECT_EQ(again->target_app, first->target_app);
    EXPECT_EQ(again->duration, first->duration);
}

// The menu can call this at a moment when nothing is kept, so it must leave the state at idle and
// make no request.
TEST_F(Transcription, ResendWithoutAFailedRecordingDoesNothing) {
    TranscriptionRig rig;
    rig.engine->resend_last();
    EXPECT_EQ(rig.engine->state(), EngineState::idle);
    EXPECT_THAT(rig.service.requests(), IsEmpty());
}

TEST_F(Transcription, AnEmptyTextInsertsNothingAndClearsTheFailedRecording) {
    TranscriptionRig rig;
    rig.service.queue("POST /transcribe", status_only(500));
    rig.engine->_send(recording(7000), "kate");
    ASSERT_TRUE(rig.engine->last_failed_copy());
    // Three forms of no text: white space alone, an answer without the fields, and both fields
    // blank. Unlike a number or null in "text", an absent field is not an error.
    for (const Json& answer :
         {Json{{"text", " \n "}}, Json::object(), Json{{"text", ""}, {"raw_text", "\t"}}}) {
        rig.service.queue("POST /transcribe", FakeAnswer::json(200, answer));
        rig.engine->_send(recording(7000), "kate");
        EXPECT_THAT(log(), HasSubstr("[--] geen tekst herkend\n")) << answer.dump();
    }
    // An answer without text is still a success, so the first of the three already clears the
    // recording that failed before.
    EXPECT_FALSE(rig.engine->last_failed_copy());
    EXPECT_THAT(rig.inserted(), IsEmpty());
    EXPECT_EQ(rig.engine->last_text_copy(), "");
    // The history file is not even created for an empty text.
    EXPECT_FALSE(std::filesystem::exists(history_path()));
    EXPECT_EQ(rig.engine->state(), EngineState::idle);
    // The one error comes from the failed request at the start; an empty text adds none.
    EXPECT_EQ(rig.errors().size(), 1u);
}

TEST_F(Transcription, HoldingTheHotkeyTalkingAndReleasingPutsTheTextAtTheCaret) {
    TranscriptionRig rig;
    FakeAnswer slow = recognised("Goedemorgen.");
    // Keeps the request running long enough for the state to be checked right after the release.
    slow.delay = std::chrono::milliseconds(300);
    rig.service.answer("POST /transcribe", slow);
    rig.desktop.set_foreground_app("gedit");

    rig.desktop.press(KeyId::LeftCtrl);
    rig.desktop.press(KeyId::LeftShift);
    ASSERT_TRUE(EngineTestAccess::recording(*rig.engine));
    // 100 blocks of 160 samples are 16000 samples, the 1.0 s that the request must report.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(rig.audio.deliver(std::vector<std::int16_t>(160, i % 2 ? 800 : -800)));
    // The clock does not follow the audio. Without this step the hold would last 0 s and the
    // recording would be dropped.
    rig.advance(1.0);
    rig.desktop.release(KeyId::LeftShift);
    EXPECT_EQ(rig.engine->state(), EngineState::processing);

    ASSERT_TRUE(rig.settle(1));
    EXPECT_THAT(rig.inserted(), ElementsAre("Goedemorgen."));
    const auto request = rig.transcriptions().at(0);
    EXPECT_EQ(part(request, "duration"), "1.0");
    EXPECT_EQ(part(request, "app"), "gedit");
    const auto rows = _load_history();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["app"], "gedit");
    EXPECT_EQ(rows[0]["text"], "Goedemorgen.");
}

// Work that overlaps: a request that ends while the next recording runs leaves "recording" standing, and
// "idle" comes only when no request runs any more.
TEST_F(Transcription, TheStateStaysTrueWhileRecordingAndRequestsOverlap) {
    TranscriptionRig rig;
    FakeAnswer slow = recognised("Eerste.");
    slow.delay = std::chrono::milliseconds(300);
    rig.service.answer("POST /transcribe", slow);
    // _send blocks until its answer is in, so it needs its own thread for a recording to start
    // meanwhile.
    std::thread first([&] { rig.engine->_send(recording(8000), "kate"); });
    // The thread may not have begun yet; this waits until the engine counts its request.
    ASSERT_TRUE(poll_until([&] { return EngineTestAccess::requests_running(*rig.engine) == 1; },
                           std::chrono::seconds(5)));
    EXPECT_EQ(rig.engine->state(), EngineState::processing);

    rig.desktop.press(KeyId::LeftCtrl);
    rig.desktop.press(KeyId::LeftShift);
    // Recording goes before processing while both are going on.
    EXPECT_EQ(rig.engine->state(), EngineState::recording);
    first.join();
    EXPECT_EQ(EngineTestAccess::requests_running(*rig.engine), 0);
    // The end of the request must not set the state to idle, because the hotkey is still held.
    EXPECT_EQ(rig.engine->state(), EngineState::recording);
    EXPECT_TRUE(EngineTestAccess::recording(*rig.engine));

    // 8000 samples and, with the clock below, a hold of 0.5 s, so this recording is sent and not
    // dropped.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(rig.audio.deliver(std::vector<std::int16_t>(160, 500)));
    rig.advance(0.5);
    rig.desktop.release(KeyId::LeftCtrl);
    EXPECT_EQ(rig.engine->state(), EngineState::processing);
    ASSERT_TRUE(rig.settle(2));
    EXPECT_THAT(rig.inserted(), ElementsAre("Eerste.", " Eerste."));
}

// A recording too short to send (a quick Ctrl+C with hotkey "ctrl"), or one without a captured block,
// must not take the spinner away from a request that still runs.
TEST_F(Transcription, ADroppedRecordingLeavesProcessingWhileARequestRuns) {
    // Each case fails one of the two conditions for sending: one block with a hold of 0.1 s, or a
    // hold of 1.0 s with no block.
    const std::pair<const char*, int> drops[] = {{"short hold", 1}, {"no block", 0}};
    for (const auto& [name, blocks] : drops) {
        SCOPED_TRACE(name);
        TranscriptionRig rig({.env = {{"DICTATION_HOTKEY", "ctrl"}}});
        FakeAnswer slow = recognised("Eerste.");
        slow.delay = std::chrono::milliseconds(300);
        rig.service.answer("POST /transcribe", slow);
        std::thread first([&] { rig.engine->_send(recording(8000), "kate"); });
        ASSERT_TRUE(poll_until([&] { return EngineTestAccess::requests_running(*rig.engine) == 1; },
                               std::chrono::seconds(5)));

        rig.desktop.press(KeyId::LeftCtrl);
        for (int i = 0; i < blocks; ++i) ASSERT_TRUE(rig.audio.deliver(std::vector<std::int16_t>(160, 500)));
        rig.advance(blocks ? 0.1 : 1.0);
        rig.desktop.release(KeyId::LeftCtrl);
        EXPECT_EQ(rig.engine->state(), EngineState::processing);
        // Proves that the request was still running when the state was checked, so "processing"
        // did not merely linger. It also shows that the dropped recording started no request.
        EXPECT_EQ(EngineTestAccess::requests_running(*rig.engine), 1);

        first.join();
        // With the request gone nothing is left to wait for, so the drop has not left the state
        // stuck.
        EXPECT_EQ(rig.engine->state(), EngineState::idle);
    }
}

}  // namespace
}  // namespace mirla::test
