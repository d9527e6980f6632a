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
           t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
               std::string::npos;
}

}  // namespace

bool sent_from_this_service(const httplib::Request& req) {
    // The pages send no referrer, and a browser then names the origin of a form post "null"; the fetch
    // metadata still tells a post from one of our pages from any other.
    if (req.has_header("Sec-Fetch-Site")) return req.get_header_value("Sec-Fetch-Site") == "same-origin";
    const std::string host = req.get_header_value("Host");
    std::string source = req.get_header_value("Origin");
    if (source.empty()) source = req.get_header_value("Referer");
    return !host.empty() && !source.empty() && authority_of(source) == host;
}

bool same_form_token(const std::string& expected, const std::string& posted) {
    return usable_token(expected) && expected.size() == posted.size() &&
           sodium_memcmp(expected.data(), posted.data(), expected.size()) == 0;
}

bool form_from_this_service(const httplib::Request& req) {
    return sent_from_this_service(req) &&
           same_form_token(cookie_value(req, CSRF_COOKIE), req.get_param_value("csrf"));
}

std::string csrf_token_for(const httplib::Request& req, const std::string& fresh) {
    const std::string current = cookie_value(req, CSRF_COOKIE);
    return usable_token(current) ? current : fresh;
}

std::string csrf_cookie(const std::string& token, const std::string& path, bool https) {
    return std::string(CSRF_COOKIE) + "=" + token + "; Path=" + path + (https ? "; Secure" : "") +
           "; HttpOnly; SameSite=Strict";
}

}  // namespace mirla::service
