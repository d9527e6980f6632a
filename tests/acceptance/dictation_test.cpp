// Dictating while signed in: the service's text arrives in the field, in the history and the log, with
// the automatic space between consecutive dictations and none after an arrow key; a service without the
// streamed request, or a stream that breaks, still brings each text once, through the whole file.
#include "acceptance/client_run.h"
#include "acceptance/fake_service_run.h"
#include "acceptance/scenario.h"
#include "acceptance/user_actions.h"
#include "support/loopback_relay.h"

namespace mirla::accept {
namespace {

using namespace std::chrono_literals;

TEST(Dictation, SignedInTextArrivesWithHistoryLogAndAutomaticSpace) {
    DesktopSession desktop(current_scenario());
    ASSERT_TRUE(desktop.store_keyring_secret(SIGNED_IN_PAIR))
        << "the earlier sign-in could not be put in the keyring";
    FakeServiceRun service(desktop, Json::parse(R"({
        "POST /transcribe": [
            {"delay_ms": 2500, "body": {"text": "  Goedemorgen. \n", "raw_text": "goedemorgen"}},
            {"body": {"text": "Dit is een proef."}},
            {"body": {"text": "Tot ziens."}}],
        "GET /me": {"body": {"email": "ik@voorbeeld.nl"}}
    })"));
    write_settings(desktop, R"({"onboarded": true})");
    TextTarget field(desktop);
    ClientRun client(desktop, service.base_url());
    ASSERT_TRUE(client.wait_log(STARTED_LINE, 20s)) << client.log();
    ASSERT_TRUE(field.focus()) << "the text field did not get the keyboard focus";
    EXPECT_TRUE(wait_for_pill(desktop, PillLook::idle, "pill-idle", 10s))
        << "the idle pill (logo tile) did not show";

    ASSERT_TRUE(dictate(desktop, 1500ms, "pill-recording")) << "the pill never showed the recording";
    EXPECT_TRUE(wait_for_pill(desktop, PillLook::processing, "pill-processing", 5s))
        << "the pill never showed the spinner while the service was busy";
    ASSERT_TRUE(field.wait_text("Goedemorgen.", 15s)) << "field holds: '" << field.text() << "'\n"
                                                      << client.log();
    EXPECT_TRUE(client.wait_log("[OK/whisper/polished] 'Goedemorgen.'\n", 5s)) << client.log();

    // The fake has no stream: its 404 sent the whole file, once.
    ASSERT_EQ(service.requests_to("POST /transcribe/stream").size(), 1u);
    const Json sent = service.requests_to("POST /transcribe");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(header(sent[0], "Authorization"), "Bearer toegang-1");
    EXPECT_EQ(part_text(sent[0], "language"), "nl");
    EXPECT_EQ(part_text(sent[0], "engine"), "whisper");
    EXPECT_EQ(part_text(sent[0], "app"), "text_target");
    EXPECT_GE(std::stod(part_text(sent[0], "duration")), 1.0) << "a 1.5 s hold";
    // The file part is the WAV of what the test microphone spoke, not silence.
    const int loudest = loudest_sample_sent(sent[0]);
    EXPECT_GT(loudest, 3000) << "the loudest sample sent; the test microphone speaks at a clear level";

    // A second dictation within two minutes continues the sentence after one space.
    ASSERT_TRUE(dictate(desktop, 900ms)) << "the pill never showed the recording";
    ASSERT_TRUE(field.wait_text("Goedemorgen. Dit is een proef.", 15s))
        << "field holds: '" << field.text() << "'";

    // An arrow key (there and back, so the caret ends where it was) means the caret may have moved: no space.
    desktop.xdotool({"key", "Left", "Right"});
    ASSERT_TRUE(dictate(desktop, 900ms)) << "the pill never showed the recording";
    ASSERT_TRUE(field.wait_text("Goedemorgen. Dit is een proef.Tot ziens.", 15s))
        << "field holds: '" << field.text() << "'";

    EXPECT_EQ(service.requests_to("POST /transcribe/stream").size(), 1u)
        << "a service that answered 404 to the stream is not asked again in the same run";

    const std::string history = read_text_file(desktop.home() / ".dictation-history.jsonl");
    EXPECT_NE(history.find(R"("app": "text_target", "text": "Goedemorgen.")"), std::string::npos) << history;
    EXPECT_NE(history.find(R"("text": "Dit is een proef.")"), std::string::npos) << history;
    EXPECT_NE(history.find(R"("text": "Tot ziens.")"), std::string::npos) << history;

    // Signed in, the menu names the account by its address.
    const std::vector<Accessible> menu = open_menu_from_pill(desktop);
    desktop.screenshot("menu-signed-in");
    const auto account_line = find_accessible(menu, "menu item", "✓ ik@voorbeeld.nl");
    ASSERT_TRUE(account_line.has_value()) << names_of(menu);
    EXPECT_FALSE(account_line->has("enabled")) << "the account line is for reading only";
    EXPECT_TRUE(find_accessible(menu, "menu item", "Plak laatste transcriptie")->has("enabled"));
    close_menu(desktop);
}

TEST(Dictation, AStreamBrokenWhileSpeakingBringsTheTextOnceThroughTheWholeFile) {
    DesktopSession desktop(current_scenario());
    ASSERT_TRUE(desktop.store_keyring_secret(SIGNED_IN_PAIR))
        << "the earlier sign-in could not be put in the keyring";
    FakeServiceRun service(desktop, Json::parse(R"({
        "POST /transcribe/stream": {"body": {"text": "Gestroomd."}},
        "POST /transcribe": {"body": {"text": "Heel binnen."}}
    })"));
    // A quarter of a second of speech gets through, then the connection breaks.
    test::LoopbackRelay relay(static_cast<std::uint16_t>(service.port()), "POST /transcribe/stream ");
    relay.cut_after(8000);
    write_settings(desktop, R"({"onboarded": true})");
    TextTarget field(desktop);
    ClientRun client(desktop, relay.base_url());
    ASSERT_TRUE(client.wait_log(STARTED_LINE, 20s)) << client.log();
    ASSERT_TRUE(field.focus()) << "the text field did not get the keyboard focus";

    ASSERT_TRUE(dictate(desktop, 1500ms, "pill-recording")) << "the pill never showed the recording";
    ASSERT_TRUE(field.wait_text("Heel binnen.", 15s)) << "field holds: '" << field.text() << "'\n"
                                                      << client.log();
    EXPECT_EQ(relay.matched(), 1) << "the dictation was streamed first";
    ASSERT_EQ(service.requests_to("POST /transcribe").size(), 1u);
    EXPECT_GT(loudest_sample_sent(service.requests_to("POST /transcribe")[0]), 3000)
        << "the whole file holds the speech";
    EXPECT_TRUE(client.wait_log("; hele opname via /transcribe\n", 5s)) << client.log();

    // A broken stream is no sign of a service without one: the next dictation streams again.
    relay.pass();
    ASSERT_TRUE(dictate(desktop, 900ms)) << "the pill never showed the recording";
    ASSERT_TRUE(field.wait_text("Heel binnen. Gestroomd.", 15s)) << "field holds: '" << field.text() << "'\n"
                                                                 << client.log();
    EXPECT_EQ(relay.matched(), 2);
    EXPECT_EQ(service.requests_to("POST /transcribe").size(), 1u) << "the text came once, from the stream";
}

}  // namespace
}  // namespace mirla::accept
