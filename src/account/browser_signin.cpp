#include <system_error>
#include <thread>

#include "account/percent_encoding.h"
#include "account/signin_proof.h"
#include "account/signout_request.h"
#include "account/web_account.h"
#include "core/log.h"
#include "platform/browser.h"

namespace mirla {
namespace {

std::string redirect_uri(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/cb"; }

// A token member of the exchange's answer: absent or null is empty text; anything but text makes the
// answer unusable.
std::optional<std::string> token_member(const Json& answer, const char* name) {
    const auto it = answer.find(name);
    if (it == answer.end() || it->is_null()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void log_exchange_failure(const std::string& description) {
    log_line("[!] login-exchange faalde: " + description);
}

// Missing hooks become ones that do nothing, so no call can throw.
WebAccount::Options with_every_hook(WebAccount::Options options) {
    if (!options.open_browser)
        options.open_browser = [](const std::string&, std::string& error) {
            error = "geen browser ingesteld";
            return false;
        };
    if (!options.store_email) options.store_email = [](std::optional<std::string>) {};
    if (!options.notify) options.notify = [](const std::string&) {};
    return options;
}

}  // namespace

WebAccount::WebAccount(std::shared_ptr<Account> account, Options options)
    : account_(std::move(account)), options_(with_every_hook(std::move(options))) {}

std::shared_ptr<WebAccount> WebAccount::create(std::shared_ptr<Account> account, Options options) {
    return std::shared_ptr<WebAccount>(new WebAccount(std::move(account), std::move(options)));
}

bool WebAccount::do_login() {
    std::string error;
    auto server = LoopbackSigninServer::open(error);
    if (!server) {
        log_line("[!] kon loopback-server niet starten: " + error);
        return false;
    }
    // The service knows where to send the browser back only from the redirect in the address, so the
    // notice gives the whole address, and the server waits for a user who opens it by hand as it waits
    // for a browser.
    // A service that does not know state and challenge ignores them; ours binds the code to them, so a
    // code that another program catches on its way back is of no use without the verifier.
    const SigninProof proof = new_signin_proof();
    const std::string redirect = redirect_uri(server->port());
    const std::string page = account_->base_url() + "/login?redirect_uri=" + percent_encode(redirect) +
                             "&state=" + proof.state + "&code_challenge=" + proof.code_challenge +
                             "&code_challenge_method=S256";
    open_or_tell(page, page, "inloggen");
    const std::optional<std::string> code =
        server->answer_one(account_->base_url(), proof.state, options_.bounds);
    server.reset();  // the port is free again before the exchange
    if (!code) return false;
    return exchange(*code, redirect, proof.code_verifier);
}

bool WebAccount::exchange(const std::string& code, const std::string& redirect,
                          const std::string& code_verifier) {
    HttpRequest request;
    request.method = "POST";
    request.url = account_->base_url() + "/auth/exchange";
    request.json = Json{{"code", code}, {"redirect_uri", redirect}, {"code_verifier", code_verifier}};
    request.timeout = EXCHANGE_TIMEOUT;
    const HttpResult result = http_send(request);
    if (!result.response) {
        log_exchange_failure(result.error);
        return false;
    }
    const long status = result.response->status;
    if (status >= 400 && status <= 599) {
        log_exchange_failure("status " + std::to_string(status));
        return false;
    }
    const auto answer = json_object(result.response->body);
    const auto access = answer ? token_member(*answer, "access_token") : std::nullopt;
    const auto refresh = answer ? token_member(*answer, "refresh_token") : std::nullopt;
    if (!access || !refresh) {
        log_exchange_failure("antwoord zonder bruikbaar JSON-object (status " + std::to_string(status) + ")");
        return false;
    }
    // A pair the store refused is no sign-in: the next start would find the user signed out.
    if (!account_->store_pair(*access, *refresh)) return false;
    return !access->empty();
}

void WebAccount::_login() {
    try {
        std::thread([self = shared_from_this()] {
            if (!self->do_login()) {
                log_line("[!] inloggen mislukt of geannuleerd");
                return;
            }
            const std::optional<std::string> address = self->account_->fetch_email();
            self->options_.store_email(address);
            log_line("[OK] ingelogd als " + address.value_or("(adres onbekend)"));
        }).detach();
    } catch (const std::system_error&) {
        // The system gave no thread: the sign-in cannot wait for the browser.
        log_line("[!] inloggen mislukt of geannuleerd");
    }
}

void WebAccount::open_or_tell(const std::string& url, const std::string& by_hand, const char* what) {
    std::string error;
    if (options_.open_browser(url, error)) return;
    log_line(std::string("[!] kon geen browser openen voor ") + what + ": " + error);
    options_.notify("Mirla kon geen browser openen. Open dit adres zelf in een browser: " + by_hand);
}

void WebAccount::_logout() {
    const std::string refresh = account_->_tokens().refresh;
    if (!account_->do_logout()) {
        // The store still holds the pair, so the user is still signed in: say so rather than "uitgelogd".
        log_line("[!] uitloggen mislukt");
        options_.notify(
            "Uitloggen is mislukt: de sleutelbos kon de inloggegevens niet wissen. Probeer het "
            "opnieuw via het menu.");
        return;
    }
    options_.store_email(std::nullopt);
    log_line("[OK] uitgelogd");
    // Only after the pair is gone here: a service that cannot be reached leaves the user signed out all
    // the same, and its tokens die with their lifetime.
    revoke_signin_in_background(account_->base_url(), refresh);
}

std::shared_ptr<WebAccount> make_web_account(const LiveSettings& settings, Account& account,
                                             EmailSink store_email, UserNotice notify) {
    WebAccount::Options options;
    options.store_email = std::move(store_email);
    options.notify = std::move(notify);
    options.legacy_direct = settings.fixed().LEGACY_DIRECT;
    options.open_browser = open_in_browser;
    // Not owned: the process's account lives on the start-up's stack until the event loop ends.
    return WebAccount::create(std::shared_ptr<Account>(std::shared_ptr<void>(), &account),
                              std::move(options));
}

void start_first_signin(WebAccount& web) {
    if (web.legacy_direct() || web.account().is_logged_in()) return;
    web._login();
}

}  // namespace mirla
