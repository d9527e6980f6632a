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

}  // namespace

void set_flash_notice(httplib::Response& res, const std::string& key) {
    res.set_header("Set-Cookie",
                   std::string(FLASH_COOKIE) + "=" + key + FLASH_ATTRIBUTES + std::to_string(FLASH_SECONDS));
}

std::string take_flash_notice(const httplib::Request& req, httplib::Response& res) {
    std::string key = cookie_value(req, FLASH_COOKIE);
    if (!key.empty()) res.set_header("Set-Cookie", std::string(FLASH_COOKIE) + "=" + FLASH_ATTRIBUTES + "0");
    return key;
}

}  // namespace mirla::service
