// Read-back learning as a user meets it: switched on through its explanation, a dictation pasted, the
// user's own correction typed into the field, the focus moved away, and one report to the service.
#include <thread>

#include "acceptance/client_run.h"
#include "acceptance/fake_service_run.h"
#include "acceptance/scenario.h"
#include "acceptance/user_actions.h"

namespace mirla::accept {
namespace {

using namespace std::chrono_literals;

// Runs in four stages: consent given in the dialog, a dictation inserted, the text edited by
// keyboard, the focus taken away. The number of edit reports is checked before and after the last
// stage, so a report sent too early and one sent twice both fail.
TEST(Readback, SwitchedOnThroughTheDialogTheCorrectedFieldIsReportedOnceWhenTheFocusLeaves) {
    // The order of these objects matters: keyring, service and settings are in place before the
    // client starts and reads them. Destruction runs in reverse, so the client goes before the
    // service and the desktop it uses.
    DesktopSession desktop(current_scenario());
    ASSERT_TRUE(desktop.store_keyring_secret(SIGNED_IN_PAIR));
    FakeServiceRun service(desktop, Json::parse(R"({
        "POST /transcribe": {"body": {"text": "Goedemorgen."}},
        "GET /me": {"body": {"email": "ik@voorbeeld.nl"}},
        "POST /vocab-questions/edit": {"body": {"ok": true}}
    })"));
    write_settings(desktop, R"({"onboarded": true})");
    TextTarget field(desktop);
    ClientRun client(desktop, service.base_url());
    ASSERT_TRUE(client.wait_log(STARTED_LINE, 20s)) << client.log();

    const std::vector<Accessible> menu = open_menu_from_pill(desktop);
    ASSERT_TRUE(choose_menu_item(desktop, menu, "Leren van mijn verbeteringen")) << names_of(menu);
    std::optional<Accessible> agree;
    // The lambda stores what it finds in `agree`, so the click further down uses the object from
    // the poll that succeeded.
    ASSERT_TRUE(poll_for(
        [&] {
            return (agree = find_accessible(accessible_tree(desktop, CLIENT_APP), "push button", "Aanzetten"))
                .has_value();
        },
        15s))
        << "the consent dialog with \"Aanzetten\" did not show";
    desktop.screenshot("readback-consent");
    click(desktop, *agree);
    ASSERT_TRUE(poll_for(
        [&] {
            // Parsing without exceptions turns a missing or half-written file into a value that is
            // no object, so the poll tries again instead of ending the test.
            const Json settings =
                Json::parse(read_text_file(desktop.home() / ".dictation.json"), nullptr, false);
            return settings.is_object() && settings.value("teruglezen", Json()) == Json(true);
        },
        10s))
        << read_text_file(desktop.home() / ".dictation.json");

    ASSERT_TRUE(field.focus());
    EXPECT_TRUE(wait_for_pill(desktop, PillLook::idle, "pill-in-field", 5s))
        << "the idle pill did not show in the text field";
    ASSERT_TRUE(dictate(desktop, 1500ms)) << "the pill never showed the recording";
    ASSERT_TRUE(field.wait_text("Goedemorgen.", 15s)) << field.text() << "\n" << client.log();
    // BackSpace takes off the final full stop and the next call types the exclamation mark:
    // "Goedemorgen." becomes "Goedemorgen" and then "Goedemorgen!".
    desktop.xdotool({"key", "BackSpace"});
    desktop.xdotool({"type", "!"});
    ASSERT_TRUE(field.wait_text("Goedemorgen!", 10s)) << field.text();
    // Leaves time for a premature report to arrive; a count taken at once would be zero even if
    // one were on its way.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(service.requests_to("POST /vocab-questions/edit").size(), 0u)
        << "reported while still in the field";

    // Minimising the field's window takes the focus away without another edit. The anchors keep
    // the search to a window with exactly this title.
    desktop.xdotool({"search", "--name", "^Notities$", "windowminimize"});
    ASSERT_TRUE(poll_for([&] { return service.requests_to("POST /vocab-questions/edit").size() > 0; }, 10s))
        << client.log();
    // The poll ends at the first report, so a second one needs this extra time to show up in the
    // count.
    std::this_thread::sleep_for(1500ms);
    const Json sent = service.requests_to("POST /vocab-questions/edit");
    ASSERT_EQ(sent.size(), 1u);
    // Parsing and dumping again removes differences in whitespace, while a missing, extra or
    // changed member still fails.
    EXPECT_EQ(Json::parse(sent[0].value("body", "")).dump(),
              R"({"ingevoegd":"Goedemorgen.","teruggelezen":"Goedemorgen!"})");
    EXPECT_EQ(header(sent[0], "Authorization"), "Bearer toegang-1");
    // Outside any text field, "Alleen tonen in tekstvelden" (on by default) hides the idle pill.
    EXPECT_TRUE(wait_for_pill(desktop, PillLook::absent, "pill-outside-field", 5s));
}

}  // namespace
}  // namespace mirla::accept
