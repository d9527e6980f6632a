#include "service/http/form_guard.h"

#include <sodium.h>

#include "service/http/http_helpers.h"

namespace mirla::service {
namespace {

// "scheme://host[:port]" and anything after the authority reduced to the authority.
std::string authority_of(const std::string& url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return {};
    const auto start = scheme_end + 3;
    const auto end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool usable_token(const std::string& t) {
    return t.size() >= 32 && t.size() <= 64 &&
           t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
}

}  // namespace

bool form_from_this_service(const httplib::Request& req) {
    const std::string host = req.get_header_value("Host");
    std::string source = req.get_header_value("Origin");
    if (source.empty()) source = req.get_header_value("Referer");
    if (host.empty() || source.empty() || authority_of(source) != host) return false;

    const std::string cookie = cookie_value(req, CSRF_COOKIE);
    const std::string field = req.get_param_value("csrf");
    return usable_token(cookie) && cookie.size() == field.size() &&
           sodium_memcmp(cookie.data(), field.data(), cookie.size()) == 0;
}

std::string csrf_token_for(const httplib::Request& req, const std::string& fresh) {
    const std::string current = cookie_value(req, CSRF_COOKIE);
    return usable_token(current) ? current : fresh;
}

std::string csrf_cookie(const std::string& token) {
    return std::string(CSRF_COOKIE) + "=" + token + "; Path=/login; HttpOnly; SameSite=Strict";
}

}  // namespace mirla::service
