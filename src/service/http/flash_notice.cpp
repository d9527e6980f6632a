/*
 * Two values cross a redirect here in cookies: the key of a notice and a secret that is shown
 * once. The setter writes the cookie on the redirecting answer; the matching take function reads
 * it from the next request and ends it in the answer that uses it. Nothing is kept on the server
 * in between, so what comes back is browser input, and the secret's form is checked again.
 */
#include "service/http/flash_notice.h"

#include "service/http/http_helpers.h"

namespace mirla::service {
namespace {

constexpr const char* FLASH_COOKIE = "mirla_melding";
// Lax, unlike the session: the notice of a used sign-in link follows a navigation that another program
// started, and the cookie carries no credential.
constexpr const char* FLASH_ATTRIBUTES = "; Path=/app; HttpOnly; SameSite=Lax; Max-Age=";
// Long enough for the redirect to be followed; a notice that is not shown by then is stale.
constexpr int FLASH_SECONDS = 60;

constexpr const char* REVEAL_COOKIE = "mirla_eenmalig";
// Indexed by Revealed::Kind, so the order must follow that enum; a new kind also needs adding to
// the loop in take_revealed.
constexpr const char* KIND_NAMES[] = {"wachtwoord", "uitnodiging"};

std::string reveal_cookie(const std::string& value, int max_age, bool https) {
    return std::string(REVEAL_COOKIE) + "=" + value + "; Path=/app; HttpOnly; SameSite=Strict" +
           (https ? "; Secure" : "") + "; Max-Age=" + std::to_string(max_age);
}

bool token_text(const std::string& s) {
    return !s.empty() && s.size() <= 64 &&
           s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
               std::string::npos;
}

}  // namespace

void set_flash_notice(httplib::Response& res, const std::string& key) {
    res.set_header("Set-Cookie",
                   std::string(FLASH_COOKIE) + "=" + key + FLASH_ATTRIBUTES + std::to_string(FLASH_SECONDS));
}

std::string take_flash_notice(const httplib::Request& req, httplib::Response& res) {
    std::string key = cookie_value(req, FLASH_COOKIE);
    // FLASH_ATTRIBUTES ends in "Max-Age=", so the "0" completes it and the browser drops the
    // cookie.
    if (!key.empty()) res.set_header("Set-Cookie", std::string(FLASH_COOKIE) + "=" + FLASH_ATTRIBUTES + "0");
    return key;
}

void set_revealed(httplib::Response& res, const Revealed& revealed, bool https) {
    res.set_header("Set-Cookie", reveal_cookie(std::string(KIND_NAMES[revealed.kind]) + "." + revealed.secret,
                                               FLASH_SECONDS, https));
}

std::optional<Revealed> take_revealed(const httplib::Request& req, httplib::Response& res, bool https) {
    const std::string value = cookie_value(req, REVEAL_COOKIE);
    if (value.empty()) return std::nullopt;
    // Ended before the value is checked, so a malformed cookie goes away too.
    res.set_header("Set-Cookie", reveal_cookie({}, 0, https));
    const auto dot = value.find('.');
    // "uitnodiging.abc" splits into kind and secret at the first dot; a second dot is refused,
    // because token_text allows none.
    if (dot == std::string::npos || !token_text(value.substr(dot + 1))) return std::nullopt;
    const std::string kind = value.substr(0, dot);
    for (int k : {Revealed::temporary_password, Revealed::invitation})
        if (kind == KIND_NAMES[k]) return Revealed{static_cast<Revealed::Kind>(k), value.substr(dot + 1)};
    return std::nullopt;
}

}  // namespace mirla::service
