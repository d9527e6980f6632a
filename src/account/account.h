#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/token_keeper.h"
#include "shared/http_client.h"

namespace mirla {

inline constexpr std::chrono::seconds REFRESH_TIMEOUT{30};
inline constexpr std::chrono::seconds EMAIL_TIMEOUT{10};
inline constexpr std::chrono::seconds AUTHED_TIMEOUT{15};

// The outcome of a request under the refresh-and-retry rule.
struct AuthorisedResult {
    // No access token was stored: no request was made and `http` is empty.
    bool signed_out = false;
    // The final attempt's answer or transport error.
    HttpResult http;
};

// The signed-in user towards the service's API: the token pair, the refresh, sign-out, the e-mail address
// and the requests that carry the access token. One per process; safe from any thread. No request is
// made while the token-store mutex is held, and no token reaches the log. Legacy direct mode is the
// callers' business: they do not use this class then.
class Account {
  public:
    // `base_url` without a trailing "/": every path is appended to it unchanged.
    Account(std::string base_url, std::unique_ptr<TokenStore> store);

    const std::string& base_url() const { return base_url_; }

    // True when the stored access token is non-empty; a local read, never a request. Never fails.
    bool is_logged_in();
    // The current pair, each token possibly empty. Never fails.
    TokenPair _tokens();
    // Replaces the pair after a sign-in (both tokens as received, also when empty). False when the
    // token store refused the pair (logged). Never fails.
    bool store_pair(const std::string& access, const std::string& refresh);
    // Trades the refresh token for a new pair at /auth/refresh, one refresh at a time in the process
    // (a caller waits for the one under way). True when a new, non-empty access token was stored. A refusal
    // (400 or 401) ends the sign-in: the pair is emptied, unless a sign-in or sign-out came in between. Any
    // other failure (no answer, another status, an unusable answer) leaves the pair as it was. False in all
    // these cases; logs nothing but a token store that refused. Never fails.
    bool do_refresh();
    // Empties the pair. No request. False when the token store refused (logged): the user may still be
    // signed in. Never fails.
    bool do_logout();
    // GET /me under the refresh-and-retry rule: the "email" member of a 200 answer; none when signed out,
    // on any other status, a transport failure, an answer that is not a JSON object or has no non-empty
    // text "email". Logs nothing. Never fails.
    std::optional<std::string> fetch_email();

    // Sends `request` (its URL complete) with the bearer header of the current access token. On status
    // 401 it refreshes once and, when that gives a new token, sends the same request again with it; that
    // answer is final. A transport failure of the first attempt is final at once. Never fails. Taken by
    // reference so that a large body is never copied; the request keeps the bearer header last sent.
    AuthorisedResult send_authorised(HttpRequest& request);
    // The second half of that rule, for a request whose first attempt went another way (a streamed
    // request) and met 401 with `refused_access`: refreshes once (or takes the token a refresh of another
    // thread has just stored) and sends `request` with the new token, without refreshing again. None when
    // no new token came: the refused answer stands. Never fails.
    std::optional<HttpResult> send_after_refusal(HttpRequest& request, const std::string& refused_access);
    // `method` ("get" or "post", any case) on base URL + `path` with the optional JSON body, time-out 15 s,
    // under the refresh-and-retry rule. The final answer whatever its status; none when signed out
    // (nothing logged) or when an attempt failed in transport (logged). Never fails.
    std::optional<HttpResponse> _authed(std::string_view method, std::string_view path,
                                        const std::optional<Json>& body = std::nullopt);

  private:
    // With refresh_mutex_ held.
    bool refresh_now();
    // The refresh after `refused_access` met 401: none when another thread already replaced that token
    // while this one waited its turn, so two requests refused at once make one refresh.
    bool refresh_after_refusal(const std::string& refused_access);

    const std::string base_url_;
    TokenKeeper tokens_;
    // One refresh at a time, held across its request: the service rotates the refresh token on each use,
    // and a second use of the same token would count as reuse. Never taken while the token-store mutex is.
    std::mutex refresh_mutex_;
};

}  // namespace mirla
