#pragma once
#include <httplib.h>

#include <string>

namespace mirla::service {

inline constexpr const char* CSRF_COOKIE = "mirla_csrf";

// True when the POST came from a page of this service: its Origin (or, without one, its Referer) names
// the host the request was sent to, and its anti-forgery field matches the cookie the form page set.
bool form_from_this_service(const httplib::Request& req);
// True when the browser says the request came from this origin (Sec-Fetch-Site), or, from a browser that
// does not say, when its Origin (or, without one, its Referer) names the host it was sent to.
bool sent_from_this_service(const httplib::Request& req);
// Equal anti-forgery tokens of a usable form, compared in constant time.
bool same_form_token(const std::string& expected, const std::string& posted);

// The anti-forgery token for a form page: the browser's current one when it has a usable one, else `fresh`.
std::string csrf_token_for(const httplib::Request& req, const std::string& fresh);
// Scoped to the form's own path: the sign-in for the client (/login) or the sign-in of the web app (/app);
// Secure when the service is reached over https.
std::string csrf_cookie(const std::string& token, const std::string& path, bool https);

}  // namespace mirla::service
