// The client against the real mirla-service, as a new user meets it: first start, the account made on the
// service's own sign-in page, English speech recognised by the built-in recogniser, and a word-list entry
// that changes what the next dictation inserts; then the word list reached from the client's menu,
// signed in in the browser without a second sign-in.
#include <algorithm>
#include <cctype>

#include "acceptance/client_run.h"
#include "acceptance/first_start_signin.h"
#include "acceptance/scenario.h"
#include "acceptance/service_run.h"
#include "acceptance/user_actions.h"

namespace mirla::accept {
namespace {

using namespace std::chrono_literals;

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

// The first start as a new user goes through it, and how the browser made the account on the service's page.
void sign_in_at_first_start(const DesktopSession& desktop, const ServiceRun& service,
                            const ClientRun& client) {
    ASSERT_EQ(first_start_sign_in(desktop, client), "") << client.log() << "\nbrowser:\n"
                                                        << client.browser_log() << "\nservice:\n"
                                                        << service.log();
    const std::string browser = client.browser_log();
    EXPECT_NE(browser.find("POST " + service.base_url() + "/login 303"), std::string::npos) << browser;
    EXPECT_NE(browser.find("/cb?code="), std::string::npos) << browser;
    EXPECT_NE(browser.find("Je bent ingelogd"), std::string::npos) << "the client's own page:\n" << browser;
    EXPECT_NE(browser.find("redirected " + service.base_url() + "/ingelogd\n"), std::string::npos) << browser;
}

// The access token the client keeps in the keyring, as an API client of the user's account uses it.
std::string access_token_in_keyring(const DesktopSession& desktop) {
    const nlohmann::json pair = nlohmann::json::parse(desktop.keyring_secret(), nullptr, false);
    return pair.is_object() ? pair.value("access_token", "") : "";
}

TEST(RealService, FirstStartSignsInOnItsPagesThenEnglishDictationFollowsTheWordList) {
    DesktopSession desktop(current_scenario());
    ServiceRun service(desktop);
    write_settings(desktop, R"({"language": "en", "engine": "pocketsphinx", "device": "MirlaGoForward"})");
    TextTarget field(desktop);
    ClientRun client(desktop, service.base_url(), new_account_env());
    ASSERT_NO_FATAL_FAILURE(sign_in_at_first_start(desktop, service, client));

    ASSERT_TRUE(field.focus()) << "the text field did not get the keyboard focus back";
    ASSERT_TRUE(dictate(desktop, SPEAKING, "pill-recording")) << "the pill never showed the recording";
    const std::string first = wait_for_insertion(field, "");
    desktop.screenshot("first-dictation");
    // The recogniser's exact words may differ between model versions; the key word must be there.
    EXPECT_NE(lower(first).find("forward"), std::string::npos) << "inserted: '" << first << "'\n"
                                                               << client.log();
    EXPECT_EQ(first.find("Forwards"), std::string::npos) << "inserted: '" << first << "'";
    // The service took the dictation as a stream while it was spoken, and no whole file after it.
    const ServiceRun::Answer metrics = service.get("/metrics");
    ASSERT_EQ(metrics.status, 200) << metrics.body;
    EXPECT_NE(metrics.body.find(
                  R"(mirla_http_requests_total{method="POST",route="/transcribe/stream",status="200"} 1)"),
              std::string::npos)
        << metrics.body;
    EXPECT_EQ(metrics.body.find(R"(mirla_http_requests_total{method="POST",route="/transcribe",)"),
              std::string::npos)
        << metrics.body;

    // The user's word list, posted with the token the client keeps in the keyring.
    const std::string token = access_token_in_keyring(desktop);
    ASSERT_NE(token, "") << "keyring: " << desktop.keyring_secret();
    const ServiceRun::Answer posted =
        service.post_json("/corrections", token, {{"canonical", "Forwards"}, {"variants", "forward"}});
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

// The default language against a service with only its built-in recogniser: the first start names the two
// ways out once, and a dictation shows the service's own reason without offering a resend that cannot help.
TEST(RealService, TheDefaultLanguageIsNamedAtFirstStartAndItsRefusalIsShownWithoutAResend) {
    DesktopSession desktop(current_scenario());
    ServiceRun service(desktop);
    write_settings(desktop, R"({"device": "MirlaGoForward"})");
    TextTarget field(desktop);
    ClientRun client(desktop, service.base_url(), new_account_env({PILL_ALWAYS_SHOWN}));
    ASSERT_NO_FATAL_FAILURE(sign_in_at_first_start(desktop, service, client));

    const std::string first_notice =
        "[!!] De Mirla-server herkent geen Nederlands. Kies 'Engels' onder Talen";
    ASSERT_TRUE(client.wait_log(first_notice, 10s)) << client.log();
    EXPECT_NE(client.log().find("--whisper-url"), std::string::npos) << client.log();

    ASSERT_TRUE(field.focus()) << "the text field did not get the keyboard focus back";
    ASSERT_TRUE(dictate(desktop, SPEAKING)) << "the pill never showed the recording";
    const std::string refusal = "[!!] Voor de taal Nederlands (nl) is geen spraakmodel op deze computer";
    ASSERT_TRUE(client.wait_log(refusal, 40s)) << client.log();
    const std::string log = client.log();
    const std::string refused_line =
        log.substr(log.find(refusal), log.find('\n', log.find(refusal)) - log.find(refusal));
    EXPECT_NE(refused_line.find("(HTTP 422)"), std::string::npos) << refused_line;
    EXPECT_EQ(refused_line.find("Server onbereikbaar"), std::string::npos) << refused_line;
    EXPECT_EQ(refused_line.find("opnieuw versturen"), std::string::npos) << refused_line;
    EXPECT_TRUE(poll_for(
        [&] {
            return find_named_containing(accessible_tree(desktop, CLIENT_APP), "geen spraakmodel")
                .has_value();
        },
        10s))
        << "the notice with the service's reason did not show";
    desktop.screenshot("notice-language-refused");

    const std::vector<Accessible> menu = open_menu_from_pill(desktop);
    const auto resend = find_accessible(menu, "menu item", "Laatste opname opnieuw versturen");
    ASSERT_TRUE(resend.has_value()) << names_of(menu);
    EXPECT_FALSE(resend->has("enabled")) << "a resend meets the same refusal";
    close_menu(desktop);
    EXPECT_EQ(field.text(), "");
}

TEST(RealService, WordListFromTheMenuOpensSignedInInTheBrowser) {
    DesktopSession desktop(current_scenario());
    ServiceRun service(desktop);
    ClientRun client(desktop, service.base_url(), new_account_env({PILL_ALWAYS_SHOWN}));
    ASSERT_NO_FATAL_FAILURE(sign_in_at_first_start(desktop, service, client));

    const std::string token = access_token_in_keyring(desktop);
    ASSERT_NE(token, "") << "keyring: " << desktop.keyring_secret();
    const ServiceRun::Answer posted = service.post_json(
        "/corrections", token, {{"canonical", "Zwaluwstaart"}, {"variants", "zwaluw staart"}});
    ASSERT_EQ(posted.status, 201) << posted.body;

    const std::string before = client.browser_log();
    const std::vector<Accessible> items = open_menu_from_pill(desktop);
    ASSERT_FALSE(items.empty()) << "the pill's menu did not open";
    ASSERT_TRUE(choose_menu_item(desktop, items, "Woordenlijst")) << names_of(items);

    const std::string app = service.base_url() + "/app";
    const bool landed = poll_for([&] { return !client.browser_page().empty(); }, 20s);
    const std::string browser = client.browser_log().substr(before.size());
    ASSERT_TRUE(landed) << "the browser did not land on a page:\n"
                        << browser << "\nclient:\n"
                        << client.log();
    EXPECT_NE(browser.find("open " + app + "?code="), std::string::npos) << browser;
    EXPECT_NE(browser.find("#woorden\n"), std::string::npos) << "the section to show:\n" << browser;
    EXPECT_NE(browser.find(" 303\nredirected " + app + "\nGET " + app + " 200\n"), std::string::npos)
        << "the code swapped for a session and left out of the address:\n"
        << browser;
    EXPECT_NE(browser.find("cookie mirla_session /app"), std::string::npos) << browser;

    const std::string page = client.browser_page();
    EXPECT_NE(page.find("<h2 id=\"kop-woorden\">Woorden</h2>"), std::string::npos) << page;
    EXPECT_NE(page.find(std::string("Ingelogd als <strong>") + NEW_USER_EMAIL + "</strong>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<h3>Zwaluwstaart</h3>"), std::string::npos) << "the entry posted before:\n" << page;
    EXPECT_NE(page.find("<span>zwaluw staart</span>"), std::string::npos) << "its variant:\n" << page;
    EXPECT_EQ(page.find("Inloggen bij Mirla"), std::string::npos) << "the sign-in form instead:\n" << page;
}

}  // namespace
}  // namespace mirla::accept
