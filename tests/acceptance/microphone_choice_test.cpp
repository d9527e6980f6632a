// Choosing a microphone: the submenu as a screen reader hears it, a choice that moves the marks while the
// menus stay open, and the next dictation recorded from the chosen microphone.
#include <fstream>

#include "acceptance/client_run.h"
#include "acceptance/fake_service_run.h"
#include "acceptance/scenario.h"
#include "acceptance/user_actions.h"

namespace mirla::accept {
namespace {

using namespace std::chrono_literals;

// False both for an item without the mark and for a name that is not in the menu. The names
// include the ○ or ●, so a label that changes with the choice has to be asked for in its new form.
bool checked(const std::vector<Accessible>& menu, const std::string& name) {
    const std::optional<Accessible> item = find_accessible(menu, "menu item", name);
    return item && item->has("checked");
}

// The area the submenu's items cover on screen.
Accessible area_of(const std::vector<Accessible>& items) {
    // Only the vertical extent grows; the left edge and the width stay those of the first item.
    // The list must not be empty, which the test asserts before it calls this.
    Accessible area = items.front();
    for (const Accessible& a : items) {
        // The height has to be worked out before y moves, as it uses the old y. With the area at y
        // 100, height 20 and an item at y 80, height 20, it becomes 120 - 80 = 40; with y moved
        // first it would be 100 - 80 = 20.
        area.height = std::max(area.y + area.height, a.y + a.height) - std::min(area.y, a.y);
        area.y = std::min(area.y, a.y);
    }
    return area;
}

TEST(Microphone, ChosenFromTheMenuIsTheOneDictatedFrom) {
    DesktopSession desktop(current_scenario());
    ASSERT_TRUE(desktop.store_keyring_secret(SIGNED_IN_PAIR))
        << "the earlier sign-in could not be put in the keyring";
    FakeServiceRun service(desktop, Json::parse(R"({
        "POST /transcribe": {"body": {"text": "Via de gekozen microfoon."}},
        "GET /me": {"body": {"email": "ik@voorbeeld.nl"}}
    })"));
    write_settings(desktop, R"({"onboarded": true})");
    // On this desktop the system's default microphone hears nothing; only MirlaSpeaking speaks.
    const std::filesystem::path silent_default = desktop.home() / "stille-standaardmicrofoon.conf";
    // The exclamation mark makes ALSA replace an earlier definition of default instead of adding
    // to it. The stream is a temporary, so the file is closed and complete before the client
    // starts.
    std::ofstream(silent_default)
        << "pcm.!default { type plug slave.pcm { type mirla_test_mic rate 16000 } }\n";
    TextTarget field(desktop);
    // ALSA reads the files of this colon-separated list in order, so the silent default comes last
    // to win over the one in the tools' own configuration.
    ClientRun client(desktop, service.base_url(),
                     {"ALSA_CONFIG_PATH=" + built_tools().alsa_config_path + ":" + silent_default.string()});
    ASSERT_TRUE(client.wait_log(STARTED_LINE, 20s)) << client.log();
    ASSERT_TRUE(field.focus()) << "the text field did not get the keyboard focus";

    const std::vector<Accessible> menu = open_menu_from_pill(desktop);
    ASSERT_TRUE(find_accessible(menu, "menu item", "Microfoon")) << names_of(menu);
    const std::vector<Accessible> mics = open_submenu(desktop, menu, "Microfoon");
    desktop.screenshot("microphone-menu");
    ASSERT_FALSE(mics.empty()) << "the submenu Microfoon did not open";
    // Two items are marked at once here: the choice to follow the system, and the device which
    // that choice gives at the moment.
    EXPECT_TRUE(checked(mics, "Systeemstandaard (volgt Linux)")) << names_of(mics);
    EXPECT_TRUE(checked(mics, "○ default  (nu actief)")) << names_of(mics);
    EXPECT_FALSE(checked(mics, "○ MirlaSpeaking")) << names_of(mics);
    EXPECT_FALSE(find_accessible(mics, "menu item", "○ MirlaOutputOnly")) << "no inputs: never listed";
    EXPECT_TRUE(find_accessible(mics, "menu item", "Microfoon testen (spreek even)")) << names_of(mics);

    ASSERT_TRUE(choose_menu_item(desktop, mics, "○ MirlaSpeaking")) << names_of(mics);
    // Reads the file anew at each call, so a failure message shows what it holds at that time.
    const auto saved = [&] { return read_text_file(desktop.home() / ".dictation.json"); };
    ASSERT_TRUE(
        poll_for([&] { return saved().find(R"("device": "MirlaSpeaking")") != std::string::npos; }, 5s))
        << saved();
    EXPECT_TRUE(menu_showing(desktop)) << "choosing a microphone closed the menu";
    // The choice changes labels as well as marks, so the list read earlier is out of date; the
    // same screen area is read again.
    const std::vector<Accessible> chosen = reread_menu(desktop, area_of(mics));
    desktop.screenshot("microphone-chosen");
    EXPECT_TRUE(checked(chosen, "● MirlaSpeaking  (nu actief)")) << names_of(chosen);
    EXPECT_FALSE(checked(chosen, "Systeemstandaard (volgt Linux)")) << names_of(chosen);
    EXPECT_FALSE(checked(chosen, "○ default")) << names_of(chosen);
    // The menu has to be gone before the text field can take the keyboard for the dictation.
    close_menu(desktop);
    ASSERT_TRUE(field.focus()) << "the text field did not get the keyboard focus back";

    ASSERT_TRUE(dictate(desktop, 1500ms, "pill-recording")) << "the pill never showed the recording";
    ASSERT_TRUE(field.wait_text("Via de gekozen microfoon.", 15s))
        << "field holds: '" << field.text() << "'\n"
        << client.log();
    const Json sent = service.requests_to("POST /transcribe");
    ASSERT_EQ(sent.size(), 1u);
    // A request without an audio part gives -1 and fails here as well.
    EXPECT_GT(loudest_sample_sent(sent[0]), 3000)
        << "the recording is the chosen microphone's speech, not the silent default's";
}

}  // namespace
}  // namespace mirla::accept
