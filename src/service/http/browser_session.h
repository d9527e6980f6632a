#pragma once
#include <httplib.h>

#include <string>

#include "service/http/route_context.h"
#include "service/storage/storage.h"

namespace mirla::service {

// The browser's session of the web app: an HttpOnly cookie sent only from our own pages, to /app; over
// https a Secure one under the __Host- prefix, which no other host or plain page can set. Opens a session
// for the user and gives the cookie that carries it.
std::string new_session_cookie(RouteContext& context, const httplib::Request& req, std::int64_t user_id);
std::string ended_session_cookie(bool https);
// The session credential the browser sent; empty when none.
std::string browser_session(const httplib::Request& req, bool https);

// The anti-forgery token of every form of a session: derived from the session, so that only a page that
// knows the session can carry it, and it ends with the session.
std::string session_form_token(const std::string& session);
// True when the post came from one of our pages and carries the session's anti-forgery token.
bool form_of_session(const httplib::Request& req, const std::string& session);

}  // namespace mirla::service
