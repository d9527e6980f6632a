/*
 * Sends requests with the stored access token and gives a refused one a single second chance. A
 * 401 leads through the refresh, which other threads may share, to one resend whose answer is
 * final.
 */
#include <algorithm>

#include "account/account.h"
#include "core/log.h"

namespace mirla {

AuthorisedResult Account::send_authorised(HttpRequest& request) {
    const TokenPair pair = _tokens();
    if (pair.access.empty()) return AuthorisedResult{true, {}};
    request.headers.push_back(bearer_header(pair.access));
    HttpResult first = http_send(request);
    // Only 401 speaks of the token; other statuses go straight back to the caller.
    if (!first.response || first.response->status != 401) return AuthorisedResult{false, first};
    std::optional<HttpResult> second = send_after_refusal(request, pair.access);
    // Without a new token the caller gets the first 401, with `signed_out` still false.
    return AuthorisedResult{false, second ? std::move(*second) : std::move(first)};
}

std::optional<HttpResult> Account::send_after_refusal(HttpRequest& request,
                                                      const std::string& refused_access) {
    if (!refresh_after_refusal(refused_access)) return std::nullopt;
    // Read again because the refresh reports only success, and another thread may have stored the
    // token.
    const TokenPair pair = _tokens();
    // Signed out by another thread since the refresh: the refused answer stands.
    if (pair.access.empty()) return std::nullopt;
    // Replaces the refused bearer in place, so the old token is not sent beside the new one; a
    // request that came without the header gets it added.
    const auto bearer = std::find_if(request.headers.begin(), request.headers.end(),
                                     [](const HttpHeader& h) { return h.name == "Authorization"; });
    if (bearer == request.headers.end())
        request.headers.push_back(bearer_header(pair.access));
    else
        *bearer = bearer_header(pair.access);
    return http_send(request);
}

std::optional<HttpResponse> Account::_authed(std::string_view method, std::string_view path,
                                             const std::optional<Json>& body) {
    HttpRequest request;
    request.method.assign(method);  // upper-cased on sending
    request.url = base_url_ + std::string(path);
    request.json = body;
    request.timeout = AUTHED_TIMEOUT;
    AuthorisedResult result = send_authorised(request);
    // A 401 that the refresh could not cure is still a response, so it passes both checks and
    // reaches the caller as status 401.
    if (result.signed_out) return std::nullopt;
    if (!result.http.response) {
        // Every caller (word list, read-back report) shares these words.
        log_line("woordenlijst-request faalde: " + result.http.error);
        return std::nullopt;
    }
    return std::move(result.http.response);
}

}  // namespace mirla
