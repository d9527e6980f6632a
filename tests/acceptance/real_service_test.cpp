// The client against the real mirla-service, as a new user meets it: first start, the account made on the
// service's own sign-in page, English speech recognised by the built-in recogniser, and a word-list entry
// that changes what the next dictation inserts.
#include <algorithm>
#include <cctype>

#include "acceptance/client_run.h"
#include "acceptance/scenario.h"
#include "acceptance/service_run.h"
#include "acceptance/user_actions.h"

namespace mirla::accept {
namespace {

using namespace std::chrono_literals;

constexpr const char* EMAIL = "nieuw@voorbeeld.nl";
constexpr const char* PASSWORD = "lang-genoeg-wachtwoord";
// "go forward ten meters" lasts 2.8 s; the microphone adds half a second of silence.
constexpr auto SPEAKING = 3600ms;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Waits until the field holds more than `before`; what was added.
std::string wait_for_insertion(const TextTarget& field, const std::string& before) {
    poll_for([&] { return field.text().size() > before.size(); }, 40s);
    const std::string now = field.text();
    return now.rfind(before, 0) == 0 ? now.substr(before.size()) : now;
}

TEST(RealService, FirstStartSignsInOnItsPagesThenEnglishDictationFollowsTheWordList) {
    DesktopSession desktop(current_scenario());
    ServiceRun service(desktop);
    write_settings(desktop, R"({"language": "en", "engine": "pocketsphinx", "device": "MirlaGoForward"})");
    TextTarget field(desktop);
    ClientRun client(
        desktop, service.base_url(),
        {std::string("ACCEPT_SIGNIN_EMAIL=") + EMAIL, std::string("ACCEPT_SIGNIN_PASSWORD=") + PASSWORD});
    ASSERT_TRUE(client.wait_log(STARTED_LINE, 20s)) << client.log();

    const std::optional<Accessible> start_button = wait_for_welcome(desktop, 15s);
    ASSERT_TRUE(start_button.has_value()) << "the welcome dialog with \"Aan de slag\" did not show";
    click(desktop, *start_button);

    // The browser opens the service's page, the account is made there, and the client gets the code.
    ASSERT_TRUE(client.wait_log(std::string("[OK] ingelogd als ") + EMAIL, 40s))
        << client.log() << "\nbrowser:\n"
        << client.browser_log() << "\nservice:\n"
        << service.log();
    const std::string browser = client.browser_log();
    EXPECT_NE(browser.find("POST " + service.base_url() + "/login 303"), std::string::npos) << browser;
    EXPECT_NE(browser.find("/cb?code="), std::string::npos) << browser;
    EXPECT_NE(browser.find("Je bent ingelogd"), std::string::npos) << "the client's own page:\n" << browser;
    EXPECT_NE(browser.find("redirected " + service.base_url() + "/ingelogd\n"), std::string::npos) << browser;

    ASSERT_TRUE(field.focus()) << "the text field did not get the keyboard focus back";
    ASSERT_TRUE(dictate(desktop, SPEAKING, "pill-recording")) << "the pill never showed the recording";
    const std::string first = wait_for_insertion(field, "");
    desktop.screenshot("first-dictation");
    // The recogniser's exact words may differ between model versions; the key word must be there.
    EXPECT_NE(lower(first).find("forward"), std::string::npos) << "inserted: '" << first << "'\n"
                                                               << client.log();
    EXPECT_EQ(first.find("Forwards"), std::string::npos) << "inserted: '" << first << "'";

    // The user's word list, posted with the token the client keeps in the keyring.
    const nlohmann::json pair = nlohmann::json::parse(desktop.keyring_secret(), nullptr, false);
    ASSERT_TRUE(pair.is_object() && pair.value("access_token", "") != "")
        << "keyring: " << desktop.keyring_secret();
    const ServiceRun::Answer posted = service.post_json("/corrections", pair.value("access_token", ""),
                                                        {{"canonical", "Forwards"}, {"variants", "forward"}});
    ASSERT_EQ(posted.status, 201) << posted.body;

    const std::string before = field.text();
    ASSERT_TRUE(dictate(desktop, SPEAKING)) << "the pill never showed the recording";
    const std::string second = wait_for_insertion(field, before);
    desktop.screenshot("second-dictation");
    EXPECT_NE(second.find("Forwards"), std::string::npos)
        << "inserted after the word-list entry: '" << second << "'\n"
        << client.log();
    EXPECT_EQ(lower(second).find("forward "), std::string::npos) << "inserted: '" << second << "'";
}

}  // namespace
}  // namespace mirla::accept
