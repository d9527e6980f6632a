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

// The optional text member `name` of `body` into `into`; false (400 answered) when it is there but no text.
bool optional_text(const Json& body, const char* name, std::optional<std::string>& into,
                   httplib::Response& res) {
    const auto it = body.find(name);
    if (it == body.end() || it->is_null()) return true;
    into = text_member(body, name);
    if (!into) answer_detail(res, 400, std::string("\"") + name + "\" moet een tekst zijn.");
    return into.has_value();
}

void exchange(RouteContext& context, const httplib::Request& req, httplib::Response& res) {
    const auto body = json_object_body(req, res);
    if (!body) return;
    const auto code = text_member(*body, "code");
    if (!code) return answer_detail(res, 400, "Het verzoek mist de tekst \"code\".");
    ExchangeProof proof;
    if (!optional_text(*body, "redirect_uri", proof.redirect_uri, res) ||
        !optional_text(*body, "code_verifier", proof.code_verifier, res))
        return;
    const auto pair = context.accounts.exchange(*code, proof);
    if (!pair) return answer_detail(res, 401, "Deze inlogcode is onbekend, al gebruikt of verlopen.");
    answer_pair(res, *pair);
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
    server.Post("/auth/exchange",
                [&](const httplib::Request& req, httplib::Response& res) { exchange(context, req, res); });
    server.Post("/auth/refresh", [&](const httplib::Request& req, httplib::Response& res) {
        const auto token = single_text(req, res, "refresh_token");
        if (!token) return;
        const auto pair = context.accounts.refresh(*token);
        if (!pair) return answer_detail(res, 401, "Deze sessie is verlopen of ingetrokken. Log opnieuw in.");
        answer_pair(res, *pair);
    });
    // Answered alike for a known and an unknown token, so it tells nothing about which tokens exist.
    server.Post("/auth/logout", [&](const httplib::Request& req, httplib::Response& res) {
        const auto token = single_text(req, res, "refresh_token");
        if (!token) return;
        context.accounts.sign_out(*token);
        res.status = 204;
    });
    server.Get("/me", with_bearer_user(context, me));
    server.Post("/auth/handoff", with_bearer_user(context, handoff_code));
}

}  // namespace mirla::service
