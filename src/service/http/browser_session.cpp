#include "service/http/browser_session.h"

#include "service/accounts/clock_and_random.h"
#include "service/http/form_guard.h"
#include "service/http/http_helpers.h"

namespace mirla::service {
namespace {

constexpr const char* SESSION_COOKIE = "mirla_session";

}  // namespace

std::string session_cookie(const std::string& session, UnixSeconds lifetime) {
    return std::string(SESSION_COOKIE) + "=" + session + "; Path=/app; Max-Age=" + std::to_string(lifetime) +
           "; HttpOnly; SameSite=Strict";
}

std::string ended_session_cookie() {
    return std::string(SESSION_COOKIE) + "=; Path=/app; Max-Age=0; HttpOnly; SameSite=Strict";
}

std::string browser_session(const httplib::Request& req) { return cookie_value(req, SESSION_COOKIE); }

std::string session_form_token(const std::string& session) { return token_hash("mirla-form/" + session); }

bool form_of_session(const httplib::Request& req, const std::string& session) {
    return !session.empty() && sent_from_this_service(req) &&
           same_form_token(session_form_token(session), req.get_param_value("csrf"));
}

}  // namespace mirla::service
