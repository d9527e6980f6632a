#pragma once
#include <httplib.h>

#include <string>

namespace mirla::service {

inline constexpr const char* CSRF_COOKIE = "mirla_csrf";

// True when the POST came from a page of this service: its Origin (or, without one, its Referer) names
// the host the request was sent to, and its anti-forgery field matches the cookie the form page set.
bool form_from_this_service(const httplib::Request& req);

// The anti-forgery token for a form page: the browser's current one when it has a usable one, else `fresh`.
std::string csrf_token_for(const httplib::Request& req, const std::string& fresh);
std::string csrf_cookie(const std::string& token);

}  // namespace mirla::service
