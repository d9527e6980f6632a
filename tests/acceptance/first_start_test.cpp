// The very first start: the welcome dialog, then the browser sign-in, the tokens in the keyring only,
// and the menu naming the account.
#include <filesystem>

#include "acceptance/client_run.h"
#include "acceptance/fake_service_run.h"
#include "acceptance/scenario.h"
#include "acceptance/user_actions.h"

namespace mirla::accept {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every file under the home folder whose bytes contain `text`.
std::vector<fs::path> files_holding(const fs::path& home, const std::string& text) {
    // Each regular file is read whole and searched as raw bytes, so a match in a binary file or a
    // log counts too. Folders that may not be entered are skipped; without that option the
    // iterator would throw on the first one.
    std::vector<fs::path> found;
    for (const auto& entry :
         fs::recursive_directory_iterator(home, fs::directory_options::skip_permission_denied))
        if (entry.is_regular_file() && read_text_file(entry.path()).find(text) != std::string::npos)
            found.push_back(entry.path());
    return found;
}

TEST(FirstStart, WelcomeThenBrowserSignInLeavesTokensInTheKeyringOnly) {
    // The order of these declarations matters: the service needs the desktop and the client needs
    // the service's address. They are destroyed in reverse, so the client ends while its service
    // and desktop still exist.
    DesktopSession desktop(current_scenario());
    FakeServiceRun service(desktop, Json::parse(R"({
        "GET /login": {"content_type": "text/html", "body": "<html><body>Inloggen bij Mirla</body></html>"},
        "POST /auth/exchange": {"body": {"access_token": "toegang-nieuw", "refresh_token": "vernieuw-nieuw"}},
        "GET /ingelogd": {"content_type": "text/html", "body": "<html><body>Ingelogd</body></html>"},
        "GET /me": {"body": {"email": "eerste@voorbeeld.nl"}}
    })"));
    ClientRun client(desktop, service.base_url(), {PILL_ALWAYS_SHOWN});
    ASSERT_TRUE(client.wait_log(STARTED_LINE, 20s)) << client.log();

    const std::optional<Accessible> start_button = wait_for_welcome(desktop, 15s);
    ASSERT_TRUE(start_button.has_value())
        << "the welcome dialog \"Welkom bij Mirla\" with its button \"Aan de slag\" did not show";
    desktop.screenshot("welcome-dialog");
    EXPECT_EQ(read_text_file(desktop.home() / ".dictation.json").find("onboarded"), std::string::npos)
        << "onboarded is written when the dialog closes, not before";
    // This has to be looked at before the click below, because closing the dialog is what lets the
    // browser open.
    EXPECT_EQ(client.browser_log(), "") << "the sign-in waits until the welcome has closed";

    click(desktop, *start_button);
    ASSERT_TRUE(poll_for(
        [&] {
            // Parsing without exceptions turns a file caught halfway through a write into a value
            // that is no object, so the poll tries again instead of ending the test. A missing key
            // reads as null and does not equal true.
            const Json settings =
                Json::parse(read_text_file(desktop.home() / ".dictation.json"), nullptr, false);
            return settings.is_object() && settings.value("onboarded", Json()) == Json(true);
        },
        10s))
        << ".dictation.json holds: " << read_text_file(desktop.home() / ".dictation.json");

    // The browser opens the sign-in page by itself; the user signs in and the browser comes back.
    ASSERT_TRUE(client.wait_log("[OK] ingelogd als eerste@voorbeeld.nl", 20s))
        << client.log() << "\nbrowser:\n"
        << client.browser_log();
    // One copy of the log serves all the checks below, so they judge the same text.
    const std::string browser = client.browser_log();
    EXPECT_NE(browser.find("open " + service.base_url() + "/login?redirect_uri=http%3A%2F%2F127.0.0.1%3A"),
              std::string::npos)
        << browser;
    // Together with the check above this pins the callback path: the redirect address ends in /cb
    // and the state parameter follows directly.
    EXPECT_NE(browser.find("%2Fcb&state="), std::string::npos) << browser;
    // S256 is the PKCE method in which the page gets only a hash of the verifier; the verifier
    // itself is checked in the exchange below.
    EXPECT_NE(browser.find("&code_challenge_method=S256 200\n"), std::string::npos)
        << "the sign-in page loaded:\n"
        << browser;
    EXPECT_NE(browser.find("/cb?code=code-1 302 "), std::string::npos) << browser;
    EXPECT_NE(browser.find("Je bent ingelogd"), std::string::npos) << "the client's own page:\n" << browser;
    EXPECT_NE(browser.find("redirected " + service.base_url() + "/ingelogd\n"), std::string::npos) << browser;

    // The code is exchanged once only. The check is an ASSERT because the first element is read
    // right after it.
    const Json exchanges = service.requests_to("POST /auth/exchange");
    ASSERT_EQ(exchanges.size(), 1u) << service.requests().dump(1);
    // The record keeps a request's body as a string, so the JSON inside needs a parse of its own.
    const Json exchanged = Json::parse(exchanges[0].value("body", ""));
    EXPECT_EQ(exchanged.value("code", ""), "code-1") << exchanged.dump();
    EXPECT_TRUE(exchanged.value("redirect_uri", "").starts_with("http://127.0.0.1:")) << exchanged.dump();
    // 32 bytes in unpadded base64url give 43 characters (256 bits / 6, rounded up), which is also
    // the shortest verifier PKCE allows.
    EXPECT_EQ(exchanged.value("code_verifier", "").size(), 43u) << "the verifier of the page's challenge";

    const Json stored = Json::parse(desktop.keyring_secret(), nullptr, false);
    EXPECT_EQ(stored.value("access_token", ""), "toegang-nieuw") << desktop.keyring_secret();
    EXPECT_EQ(stored.value("refresh_token", ""), "vernieuw-nieuw");
    // The two tokens are searched for separately, since either could end up in a file without the
    // other.
    EXPECT_TRUE(files_holding(desktop.home(), "toegang-nieuw").empty())
        << "a token in a file of the home folder";
    EXPECT_TRUE(files_holding(desktop.home(), "vernieuw-nieuw").empty())
        << "a token in a file of the home folder";

    const std::vector<Accessible> menu = open_menu_from_pill(desktop);
    desktop.screenshot("menu-after-sign-in");
    // The exchange answer holds tokens only; the address comes from GET /me, so this line also
    // shows that the new token pair was followed by an account lookup.
    const auto account_line = find_accessible(menu, "menu item", "✓ eerste@voorbeeld.nl");
    ASSERT_TRUE(account_line.has_value()) << names_of(menu);
    EXPECT_FALSE(account_line->has("enabled"));
    close_menu(desktop);
}

TEST(FirstStart, ClosingTheWelcomeWithTheWindowsCloseButtonAlsoCountsAndIsNotShownAgain) {
    DesktopSession desktop(current_scenario());
    // Only the sign-in page has an answer: this test follows the welcome dialog and completes no
    // sign-in.
    FakeServiceRun service(desktop, Json::parse(R"({"GET /login": {"status": 200}})"));
    {
        ClientRun client(desktop, service.base_url(), {PILL_ALWAYS_SHOWN});
        std::string dialog;
        ASSERT_TRUE(poll_for(
            [&] {
                // The anchors demand the exact title. The window ids found stay in `dialog` for
                // the key presses below.
                dialog = desktop.xdotool({"search", "--onlyvisible", "--name", "^Welkom bij Mirla$"}).output;
                return !dialog.empty();
            },
            20s))
            << client.log();
        // Alt+F4, the window manager's close, as the title bar's close button does it. On a loaded machine
        // the key can reach the window manager before the dialog has the focus it was given: then again.
        const auto onboarded = [&] {
            // A plain text search, so it depends on the settings being written with one space
            // after the colon.
            return read_text_file(desktop.home() / ".dictation.json").find(R"("onboarded": true)") !=
                   std::string::npos;
        };
        bool closed = false;
        // At most three tries of 5 s each. The setting in the file decides whether a try worked,
        // and the loop ends at the first success.
        for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
            // xdotool prints one window id per line and only the first is used; without a newline,
            // substr takes the whole text.
            desktop.xdotool({"windowactivate", "--sync", dialog.substr(0, dialog.find('\n'))});
            desktop.xdotool({"key", "alt+F4"});
            closed = poll_for(onboarded, 5s);
        }
        ASSERT_TRUE(closed) << read_text_file(desktop.home() / ".dictation.json");
        // The first client must be gone before the next one starts, because a second client beside
        // a running one exits at once.
        client.process().stop();
    }
    // A log of its own, so the started line awaited below cannot be the first client's.
    ClientRun again(desktop, service.base_url(), {PILL_ALWAYS_SHOWN}, "client-again.log");
    ASSERT_TRUE(again.wait_log(STARTED_LINE, 20s)) << again.log();
    // The started line comes before the welcome would; the pill shows and the dialog stays away.
    EXPECT_TRUE(wait_for_pill(desktop, PillLook::idle, "second-start", 10s));
    EXPECT_TRUE(desktop.xdotool({"search", "--onlyvisible", "--name", "^Welkom bij Mirla$"}).output.empty());
}

}  // namespace
}  // namespace mirla::accept
