/*
 * Builds, reads and ends the session cookie, and ties forms to their session through a hash of the
 * session value, so no form token has to be stored.
 */
#include "service/http/browser_session.h"

#include "service/accounts/clock_and_random.h"
#include "service/http/form_guard.h"
#include "service/http/http_helpers.h"

namespace mirla::service {
namespace {

// Browsers keep cookies per host, not per port, so without TLS any page on another loopback port can read
// this one; the prefix needs Path=/.
std::string cookie_name(bool https) { return https ? "__Host-mirla_session" : "mirla_session"; }

std::string session_cookie(const std::string& session, UnixSeconds lifetime, bool https) {
    return cookie_name(https) + "=" + session + (https ? "; Path=/" : "; Path=/app") +
           "; Max-Age=" + std::to_string(lifetime) + (https ? "; Secure" : "") +
           "; HttpOnly; SameSite=Strict";
}

}  // namespace

std::string new_session_cookie(RouteContext& context, const httplib::Request& req, std::int64_t user_id) {
    return session_cookie(context.accounts.open_session(user_id), context.accounts.lifetimes().session,
                          over_https(context, req));
}

// Max-Age=0 makes the browser drop the cookie. `https` must be as it was when the cookie was set,
// since name and path have to match.
std::string ended_session_cookie(bool https) { return session_cookie({}, 0, https); }

std::string browser_session(const httplib::Request& req, bool https) {
    return cookie_value(req, cookie_name(https));
}

// The prefix keeps this hash apart from a token_hash of the bare session.
std::string session_form_token(const std::string& session) { return token_hash("mirla-form/" + session); }

bool form_of_session(const httplib::Request& req, const std::string& session) {
    // An empty session fails first, since its token would be the same for everyone without a
    // session.
    return !session.empty() && sent_from_this_service(req) &&
           same_form_token(session_form_token(session), req.get_param_value("csrf"));
}

}  // namespace mirla::service
