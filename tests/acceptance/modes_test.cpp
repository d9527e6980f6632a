// The client in its other ways of working: the legacy direct mode (and quitting from the menu), typing
// instead of pasting, a snooze chosen in the menu, and a second start while it runs.
#include "acceptance/client_run.h"
#include "acceptance/fake_service_run.h"
#include "acceptance/scenario.h"
#include "acceptance/user_actions.h"

namespace mirla::accept {
namespace {

using namespace std::chrono_literals;

TEST(Modes, LegacyDirectModeSendsWithTheStaticKeyHasNoAccountAndQuitsFromTheMenu) {
    DesktopSession desktop(current_scenario());
    // Only the direct endpoint has an answer, and no token pair is put in the keyring: the static
    // key has to be enough.
    FakeServiceRun service(
        desktop, Json::parse(R"({"POST /direct/transcribe": {"body": {"text": "Rechtstreeks."}}})"));
    write_settings(desktop, R"({"onboarded": true})");
    TextTarget field(desktop);
    ClientRun client(desktop, service.base_url(),
                     {"DICTATION_API_KEY=vaste-sleutel",
                      "DICTATION_SERVER_URL=" + service.base_url() + "/direct/transcribe"});
    ASSERT_TRUE(client.wait_log(STARTED_LINE, 20s)) << client.log();
    ASSERT_TRUE(field.focus()) << "the text field did not get the keyboard focus";

    ASSERT_TRUE(dictate(desktop, 1000ms)) << "the pill never showed the recording";
    ASSERT_TRUE(field.wait_text("Rechtstreeks.", 15s)) << "field holds: '" << field.text() << "'\n"
                                                       << client.log();
    const Json all = service.requests();
    ASSERT_EQ(all.size(), 1u) << "no sign-in, no e-mail lookup, only the transcription:\n" << all.dump(1);
    EXPECT_EQ(all[0].value("path", ""), "/direct/transcribe");
    // The static key travels in the same header as an account's access token does in the other
    // mode.
    EXPECT_EQ(header(all[0], "Authorization"), "Bearer vaste-sleutel");
    EXPECT_EQ(client.browser_log(), "") << "no browser sign-in in this mode";

    const std::vector<Accessible> menu = open_menu_from_pill(desktop);
    desktop.screenshot("menu-legacy-direct");
    // An ASSERT, because front() below needs at least one item.
    ASSERT_FALSE(menu.empty());
    // With no account there is no line naming one: the snooze is the first item and no ✓ occurs
    // anywhere in the menu.
    EXPECT_EQ(menu.front().name, "Verberg voor 1 uur") << names_of(menu);
    EXPECT_FALSE(find_named_containing(menu, "✓").has_value()) << names_of(menu);

    // "Afsluiten" ends the client.
    ASSERT_TRUE(choose_menu_item(desktop, menu, "Afsluiten")) << names_of(menu);
    // An exit by a signal would be reported as 128 or more, and a client still running after 15 s
    // as no value, so this passes only for an ordinary exit with status 0.
    EXPECT_EQ(client.process().wait_exit(15s), std::optional<int>(0)) << client.log();
}

TEST(Modes, TypeModeTypesNonAsciiTextExactly) {
    DesktopSession desktop(current_scenario());
    ASSERT_TRUE(desktop.store_keyring_secret(SIGNED_IN_PAIR))
        << "the earlier sign-in could not be put in the keyring";
    // Accented capitals and small letters, a long dash and a euro sign: each takes more than one
    // byte in UTF-8, so typing byte by byte would garble them.
    const std::string spoken = "Één café, naïve Zoë — 12 €";
    // Built from values instead of parsed text, so `spoken` needs no JSON escaping. A braced list
    // of pairs that each start with a string becomes an object.
    FakeServiceRun service(desktop, Json{{"POST /transcribe", {{"body", {{"text", spoken}}}}},
                                         {"GET /me", {{"body", {{"email", "ik@voorbeeld.nl"}}}}}});
    write_settings(desktop, R"({"onboarded": true})");
    TextTarget field(desktop);
    ClientRun client(desktop, service.base_url(), {"DICTATION_INSERT=type"});
    ASSERT_TRUE(client.wait_log(STARTED_LINE, 20s)) << client.log();
    ASSERT_TRUE(field.focus()) << "the text field did not get the keyboard focus";

    ASSERT_TRUE(dictate(desktop, 1000ms)) << "the pill never showed the recording";
    ASSERT_TRUE(field.wait_text(spoken, 20s)) << "field holds: '" << field.text() << "'\n" << client.log();
    // The log has to quote the text unchanged too, so a difference in the field alone would point
    // at the typing.
    EXPECT_TRUE(client.wait_log("[OK/whisper/polished] '" + spoken + "'", 5s)) << client.log();
}

TEST(Modes, SnoozeFromTheMenuSilencesTheHotkeyUntilResumedFromTheTray) {
    DesktopSession desktop(current_scenario());
    ASSERT_TRUE(desktop.store_keyring_secret(SIGNED_IN_PAIR))
        << "the earlier sign-in could not be put in the keyring";
    FakeServiceRun service(desktop, Json::parse(R"({
        "POST /transcribe": {"body": {"text": "Weer wakker."}},
        "GET /me": {"body": {"email": "ik@voorbeeld.nl"}}
    })"));
    write_settings(desktop, R"({"onboarded": true})");
    TextTarget field(desktop);
    ClientRun client(desktop, service.base_url());
    ASSERT_TRUE(client.wait_log(STARTED_LINE, 20s)) << client.log();

    std::vector<Accessible> menu = open_menu_from_pill(desktop);
    // The snooze is chosen before any dictation, so every later transcription request must come
    // from after it.
    ASSERT_TRUE(choose_menu_item(desktop, menu, "Verberg voor 1 uur")) << names_of(menu);
    ASSERT_TRUE(field.focus()) << "the text field did not get the keyboard focus";
    EXPECT_TRUE(wait_for_pill(desktop, PillLook::absent, "snoozed", 5s))
        << "with a tray icon the snooze hides the pill";

    // The hotkey does nothing: no recording on screen, nothing sent, nothing typed.
    EXPECT_FALSE(dictate(desktop, 1000ms, "snoozed-hotkey-held"))
        << "the pill showed a recording while snoozed";
    // Here the poll running out is the good outcome: it gives a late request 3 s to appear, and a
    // passing run always spends them.
    EXPECT_FALSE(poll_for([&] { return !service.requests_to("POST /transcribe").empty(); }, 3s));
    // Read after that wait, so text that arrived late would be seen as well.
    EXPECT_EQ(field.text(), "");

    // The snooze has hidden the pill, so the tray is the way left to the menu.
    menu = open_menu_from_tray(desktop);
    desktop.screenshot("menu-from-tray-snoozed");
    ASSERT_TRUE(choose_menu_item(desktop, menu, "Hervatten")) << names_of(menu);
    // The menu took the keyboard, so the field needs the focus again before the hotkey is tried.
    ASSERT_TRUE(field.focus()) << "the text field did not get the keyboard focus";
    EXPECT_TRUE(wait_for_pill(desktop, PillLook::idle, "resumed", 5s));
    ASSERT_TRUE(dictate(desktop, 1000ms)) << "the pill never showed the recording";
    // The field was empty until now, so this text can only come from the dictation after resuming.
    ASSERT_TRUE(field.wait_text("Weer wakker.", 15s)) << "field holds: '" << field.text() << "'\n"
                                                      << client.log();
}

TEST(Modes, SecondStartWhileRunningExitsWithStatusOneAndLeavesTheFirstAlone) {
    DesktopSession desktop(current_scenario());
    // An empty object: the service runs but has no answers, as nothing is dictated in this test.
    FakeServiceRun service(desktop, Json::object());
    write_settings(desktop, R"({"onboarded": true})");
    // The static key puts both clients in the direct mode, where no browser sign-in gets in the
    // way.
    ClientRun first(desktop, service.base_url(),
                    {"DICTATION_API_KEY=k", "DICTATION_SERVER_URL=" + service.base_url(), PILL_ALWAYS_SHOWN});
    ASSERT_TRUE(first.wait_log(STARTED_LINE, 20s)) << first.log();

    // A log of its own lets the whole text be compared below.
    ClientRun second(desktop, service.base_url(),
                     {"DICTATION_API_KEY=k", "DICTATION_SERVER_URL=" + service.base_url()},
                     "client-second.log");
    // No value after 20 s differs from 1 as well, so a second client that keeps running fails the
    // check.
    EXPECT_EQ(second.process().wait_exit(20s), std::optional<int>(1)) << second.log();
    // The whole log is compared: the refusal is all it may say, without a start-up line before it.
    EXPECT_EQ(second.log(), "Er draait al een Dictation-client.\n");
    // Checked once the second client has ended, so anything it did to the first would already have
    // happened.
    EXPECT_TRUE(first.process().running());
    EXPECT_TRUE(wait_for_pill(desktop, PillLook::idle, "first-still-running", 5s));
}

}  // namespace
}  // namespace mirla::accept
