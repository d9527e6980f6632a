#include "account/account.h"

namespace mirla {
namespace {

// A token member of the service's answer: absent or null is empty text; anything but text makes the
// whole answer unusable.
std::optional<std::string> token_member(const Json& answer, const char* name) {
    const auto it = answer.find(name);
    if (it == answer.end() || it->is_null()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// How a proxy in front says that the instance it chose did not answer.
bool no_instance_answered(long status) { return status == 502 || status == 503 || status == 504; }

}  // namespace

Account::Account(std::string base_url, std::unique_ptr<TokenStore> store)
    : base_url_(std::move(base_url)), tokens_(std::move(store)) {}

bool Account::is_logged_in() { return !tokens_.read().pair.access.empty(); }

TokenPair Account::_tokens() { return tokens_.read().pair; }

bool Account::store_pair(const std::string& access, const std::string& refresh) {
    return tokens_.replace(TokenPair{access, refresh});
}

bool Account::do_logout() { return tokens_.clear(); }

bool Account::do_refresh() {
    std::lock_guard lock(refresh_mutex_);
    return refresh_now();
}

bool Account::refresh_after_refusal(const std::string& refused_access) {
    std::lock_guard lock(refresh_mutex_);
    const std::string current = tokens_.read().pair.access;
    if (current != refused_access) return !current.empty();
    return refresh_now();
}

bool Account::refresh_now() {
    const TokenKeeper::Snapshot before = tokens_.read();
    if (before.pair.refresh.empty()) return false;

    HttpRequest request;
    request.method = "POST";
    request.url = base_url_ + "/auth/refresh";
    request.json = Json{{"refresh_token", before.pair.refresh}};
    request.timeout = REFRESH_TIMEOUT;
    HttpResult result = http_send(request);
    // The service may have rotated the pair before the answer was lost (its instance died on the way). Sent
    // again at once, the same refresh token is still inside the service's reuse grace and gives the next
    // pair; at the next request, minutes later, it would count as stolen and end the sign-in.
    if (!result.response || no_instance_answered(result.response->status)) result = http_send(request);
    if (!result.response) return false;  // no answer says nothing about the sign-in: it stays
    const long status = result.response->status;
    if (status == 400 || status == 401) {
        // The service no longer honours this refresh token (signed out everywhere, expired, revoked): keeping
        // the pair would leave the menu showing a sign-in that every request refuses, with no "Inloggen".
        // A sign-in or sign-out that came in the meantime stands.
        tokens_.clear_within(before.session);
        return false;
    }
    if (status != 200) return false;

    const auto answer = json_object(result.response->body);
    if (!answer) return false;
    const auto access = token_member(*answer, "access_token");
    const auto refresh = token_member(*answer, "refresh_token");
    if (!access || !refresh) return false;
    // A sign-out or a new sign-in while the refresh was under way wins over its late pair; a pair the store
    // refused is no new token either, whatever the service said.
    if (!tokens_.replace_within(TokenPair{*access, *refresh}, before.session)) return false;
    return !access->empty();
}

std::optional<std::string> Account::fetch_email() {
    HttpRequest request;
    request.url = base_url_ + "/me";
    request.timeout = EMAIL_TIMEOUT;
    const AuthorisedResult result = send_authorised(request);
    if (result.signed_out || !result.http.response || result.http.response->status != 200)
        return std::nullopt;
    const auto answer = json_object(result.http.response->body);
    if (!answer) return std::nullopt;
    const auto email = answer->find("email");
    if (email == answer->end() || !email->is_string() || email->get<std::string>().empty())
        return std::nullopt;
    return email->get<std::string>();
}

}  // namespace mirla
