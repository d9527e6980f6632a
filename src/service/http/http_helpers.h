#pragma once
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "service/accounts/accounts.h"
#include "service/http/route_context.h"

namespace mirla::service {

using Json = nlohmann::ordered_json;

void answer_json(httplib::Response& res, int status, const Json& body);
// {"detail": text}, the form in which every refusal of the API is answered.
void answer_detail(httplib::Response& res, int status, const std::string& detail);
// 503 with Retry-After: every worker or stream slot is taken.
void answer_busy(httplib::Response& res);
// The sign-in form's answer redirects to the client's loopback server, which form-action must allow.
inline constexpr const char* SIGNIN_PAGE_POLICY =
    "default-src 'none'; style-src 'unsafe-inline'; form-action 'self' http://127.0.0.1:* http://localhost:*";
void answer_html(httplib::Response& res, int status, const std::string& html,
                 const char* policy = SIGNIN_PAGE_POLICY);

// The body as a JSON object; otherwise answers 413 (more than `limit` bytes) or 400 and gives none.
std::optional<Json> json_object_body(const httplib::Request& req, httplib::Response& res,
                                     std::size_t limit = MAX_JSON_BYTES);
// The text member `name`; none when absent or not a text.
std::optional<std::string> text_member(const Json& object, const char* name);

// The credential of an "Authorization: Bearer …" header; empty when there is none.
std::string bearer_token(const httplib::Request& req);
// A route of the API that acts for the user whom the request's bearer access token signs in.
using UserRoute = void (*)(RouteContext&, const User&, const httplib::Request&, httplib::Response&);
// The handler that runs `route` for the signed-in user of the bearer access token, and otherwise answers 401.
httplib::Server::Handler with_bearer_user(RouteContext& context, UserRoute route);

// The value of cookie `name` in the request's Cookie headers; empty when absent.
std::string cookie_value(const httplib::Request& req, const std::string& name);

// The engine that answered the request being served on this thread, for its log line.
void note_engine(const std::string& engine);
std::string take_noted_engine();

}  // namespace mirla::service
