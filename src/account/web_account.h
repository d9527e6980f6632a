#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/account.h"
#include "account/loopback_signin_server.h"
#include "settings/live_settings.h"

namespace mirla {

inline constexpr std::chrono::seconds EXCHANGE_TIMEOUT{30};
inline constexpr std::chrono::seconds HANDOFF_TIMEOUT{10};

// Hands a URL to a browser: true once a browser took it, else false with `error` set.
using BrowserOpener = std::function<bool(const std::string& url, std::string& error)>;
// Tells the user something went wrong that they must act on (a tray notice); from any thread.
using UserNotice = std::function<void(const std::string& text)>;
// Takes the e-mail address that the menu shows (the pill's `_email`): an address, or none when no address
// is known. Called on the sign-in thread after a sign-in and on the UI thread by `_logout`, so it must be
// safe from any thread: the pill passes a store into its mutex-guarded box, not a call on the widget.
using EmailSink = std::function<void(std::optional<std::string> address)>;

// The account's browser side, behind the menu items "Inloggen", "Uitloggen", "Instellingen",
// "Woordenlijst" and "Uitleg" and the first sign-in at start: the browser sign-in with its loopback
// server and code exchange, sign-out, and web-app pages opened with a one-time hand-off code.
//
// One per process, always held by a shared_ptr (see `create`): the background threads it starts keep it
// alive until they end, and nothing waits for them. Safe from any thread. No code or token reaches the log.
class WebAccount : public std::enable_shared_from_this<WebAccount> {
  public:
    struct Options {
        // Legacy direct mode: no sign-in and no hand-off request.
        bool legacy_direct = false;
        // The default browser; tests put their own browser here.
        BrowserOpener open_browser;
        // Where a sign-in puts the address it fetched and a sign-out puts none.
        EmailSink store_email;
        // Where a browser that cannot be opened and a sign-out that did not take are told.
        UserNotice notify;
        SigninServerBounds bounds;
    };
    static std::shared_ptr<WebAccount> create(std::shared_ptr<Account> account, Options options);

    Account& account() { return *account_; }
    bool legacy_direct() const { return options_.legacy_direct; }

    // On the caller's thread: opens the sign-in page with a loopback redirect, answers the browser's one
    // request and exchanges its code at /auth/exchange. True when a non-empty access token was stored.
    // A browser that cannot be opened gives a notice with the whole sign-in address, and the wait goes on
    // for the user who opens it by hand. Blocks for up to the connection wait
    // (180 s) plus the request and the exchange. Never fails.
    bool do_login();
    // Starts a thread that runs `do_login`, then fetches the e-mail address and hands it to `store_email`;
    // returns at once.
    void _login();
    // Empties the token pair, hands none to `store_email` and then, on a thread of its own, asks the
    // service to revoke the pair's sign-in (`revoke_signin_in_background`). When the token store refuses,
    // the address stays, the user gets a notice and nothing is sent. Never fails.
    void _logout();

    // The one-time code of POST /auth/handoff (refreshed once on 401); none in legacy direct mode, when
    // signed out or when the request fails. Blocks up to the request's time-outs. Never fails.
    std::optional<std::string> _handoff_code();
    // Starts a thread that opens BASE_URL/app#`fragment` in the browser, with a hand-off code when one is
    // given; returns at once. A browser that cannot be opened gives a notice with the page's address
    // (without the code).
    void _open_app(std::string fragment);
    void _open_settings() { _open_app("instellingen"); }
    void _open_wordlist() { _open_app("woorden"); }
    void _show_help() { _open_app("uitleg"); }

  private:
    WebAccount(std::shared_ptr<Account> account, Options options);
    bool exchange(const std::string& code, const std::string& redirect, const std::string& code_verifier);
    // Opens `url`; when no browser takes it, logs the failure and tells the user to open `by_hand`.
    void open_or_tell(const std::string& url, const std::string& by_hand, const char* what);

    const std::shared_ptr<Account> account_;
    const Options options_;
};

// The process's WebAccount: the process's `account` (which outlives every thread this starts), legacy
// direct mode as `settings` resolved it, the default browser, the pill's `store_email` and its notices.
// Never fails.
std::shared_ptr<WebAccount> make_web_account(const LiveSettings& settings, Account& account,
                                             EmailSink store_email, UserNotice notify);

// The first sign-in at start: unless in legacy direct mode or signed in, starts `_login` in the
// background. Returns at once. Never fails.
void start_first_signin(WebAccount& web);

}  // namespace mirla
