/*
 * Shared pieces of the route handlers: they read credentials, cookies and JSON from a request and
 * write answers in one form. Refusals go through answer_detail into answer_json. A reader that
 * finds nothing usable returns an empty value, and json_object_body has by then also written the
 * refusal, so its caller just returns.
 */
#include "service/http/http_helpers.h"

#include "service/http/route_context.h"

namespace mirla::service {
namespace {

// One per thread, so no lock is needed, but note_engine and take_noted_engine must run on the same
// thread for one request.
thread_local std::string noted_engine;

}  // namespace

void answer_json(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    // Invalid UTF-8 in a string is replaced; the default error handler would throw here.
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

void answer_detail(httplib::Response& res, int status, const std::string& detail) {
    answer_json(res, status, Json{{"detail", detail}});
}

void answer_busy(httplib::Response& res) {
    answer_detail(res, 503, "De dienst is even te druk. Probeer het zo opnieuw.");
    res.set_header("Retry-After", "1");
}

void answer_html(httplib::Response& res, int status, const std::string& html, const char* policy) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Content-Security-Policy", policy);
    res.set_content(html, "text/html; charset=utf-8");
}

std::optional<Json> json_object_body(const httplib::Request& req, httplib::Response& res, std::size_t limit) {
    if (req.body.size() > limit) {
        answer_detail(res, 413, "Het verzoek is te groot.");
        return std::nullopt;
    }
    // With exceptions off, a syntax error gives a discarded value, which the next line tests.
    auto parsed = Json::parse(req.body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        answer_detail(res, 400, "Het verzoek is geen geldig JSON-object.");
        return std::nullopt;
    }
    return parsed;
}

std::optional<std::string> text_member(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string bearer_token(const httplib::Request& req) {
    const std::string value = req.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (value.size() <= prefix.size() || value.compare(0, prefix.size(), prefix) != 0) return {};
    return value.substr(prefix.size());
}

httplib::Server::Handler with_bearer_user(RouteContext& context, UserRoute route) {
    // The context is captured by reference and must outlive the handler.
    return [&context, route](const httplib::Request& req, httplib::Response& res) {
        const auto user = context.accounts.user_for_access(bearer_token(req));
        if (!user) return answer_detail(res, 401, "Niet ingelogd of de sessie is verlopen.");
        route(context, *user, req, res);
    };
}

std::string cookie_value(const httplib::Request& req, const std::string& name) {
    const std::size_t count = req.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string header = req.get_header_value("Cookie", i);
        std::size_t pos = 0;
        while (pos < header.size()) {
            // find gives npos for the last cookie, and min turns that into the header's end. In
            // "a=1; b=2" the first item ends at 3 and the next starts at 4, its blank trimmed
            // below.
            const std::size_t end = std::min(header.find(';', pos), header.size());
            std::string_view item(header.data() + pos, end - pos);
            while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
            const auto eq = item.find('=');
            // The first cookie of that name wins, and its value may itself contain "=".
            if (eq != std::string_view::npos && item.substr(0, eq) == name)
                return std::string(item.substr(eq + 1));
            pos = end + 1;
        }
    }
    return {};
}

void note_engine(const std::string& engine) { noted_engine = engine; }

// Emptied on reading, so the next request on this thread does not inherit the name.
std::string take_noted_engine() { return std::exchange(noted_engine, {}); }

}  // namespace mirla::service
