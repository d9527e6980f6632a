#include "service/http/http_helpers.h"
#include "service/http/route_context.h"

namespace mirla::service {
namespace {

void answer_pair(httplib::Response& res, const TokenPair& pair) {
    answer_json(res, 200, Json{{"access_token", pair.access_token}, {"refresh_token", pair.refresh_token}});
}

// A body of the form {"<member>": "<text>"}; otherwise 400 is answered and none given.
std::optional<std::string> single_text(const httplib::Request& req, httplib::Response& res,
                                       const char* member) {
    const auto body = json_object_body(req, res);
    if (!body) return std::nullopt;
    auto text = text_member(*body, member);
    if (!text) answer_detail(res, 400, std::string("Het verzoek mist de tekst \"") + member + "\".");
    return text;
}

void me(RouteContext&, const User& user, const httplib::Request&, httplib::Response& res) {
    answer_json(res, 200, Json{{"email", user.email}});
}

// A one-time code that opens the web app in a browser already signed in.
void handoff_code(RouteContext& context, const User& user, const httplib::Request&, httplib::Response& res) {
    answer_json(res, 200, Json{{"code", context.accounts.issue_handoff_code(user.id)}});
}

}  // namespace

void add_account_routes(Router& server, RouteContext& context) {
    server.Post("/auth/exchange", [&](const httplib::Request& req, httplib::Response& res) {
        const auto code = single_text(req, res, "code");
        if (!code) return;
        const auto pair = context.accounts.exchange(*code);
        if (!pair) return answer_detail(res, 401, "Deze inlogcode is onbekend, al gebruikt of verlopen.");
        answer_pair(res, *pair);
    });
    server.Post("/auth/refresh", [&](const httplib::Request& req, httplib::Response& res) {
        const auto token = single_text(req, res, "refresh_token");
        if (!token) return;
        const auto pair = context.accounts.refresh(*token);
        if (!pair) return answer_detail(res, 401, "Deze sessie is verlopen of ingetrokken. Log opnieuw in.");
        answer_pair(res, *pair);
    });
    server.Get("/me", with_bearer_user(context, me));
    server.Post("/auth/handoff", with_bearer_user(context, handoff_code));
}

}  // namespace mirla::service
