#pragma once
#include <httplib.h>

#include <string>

#include "service/storage/storage.h"

namespace mirla::service {

// The browser's session of the web app: an HttpOnly cookie sent only to /app and only from our own pages.
std::string session_cookie(const std::string& session, UnixSeconds lifetime);
std::string ended_session_cookie();
// The session credential the browser sent; empty when none.
std::string browser_session(const httplib::Request& req);

// The anti-forgery token of every form of a session: derived from the session, so that only a page that
// knows the session can carry it, and it ends with the session.
std::string session_form_token(const std::string& session);
// True when the post came from one of our pages and carries the session's anti-forgery token.
bool form_of_session(const httplib::Request& req, const std::string& session);

}  // namespace mirla::service
