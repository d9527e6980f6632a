/*
 * Tells the service that a sign-in has ended, either on the caller's thread or on a detached one.
 * The background form only wraps the blocking one and drops its result, so there a failure shows
 * in the log alone.
 */
#include "account/signout_request.h"

#include <system_error>
#include <thread>

#include "core/log.h"
#include "shared/http_client.h"

namespace mirla {
namespace {

void log_failure(const std::string& description) {
    log_line("[!] afmelden bij de dienst mislukt: " + description);
}

}  // namespace

bool revoke_signin(const std::string& base_url, const std::string& refresh_token) {
    HttpRequest request;
    request.method = "POST";
    request.url = base_url + "/auth/logout";
    request.json = Json{{"refresh_token", refresh_token}};
    request.timeout = LOGOUT_TIMEOUT;
    const HttpResult result = http_send(request);
    // No response at all, as opposed to one with a refusing status, which is judged below.
    if (!result.response) {
        log_failure(result.error);
        return false;
    }
    const long status = result.response->status;
    if ((status >= 200 && status < 300) || status == 404) return true;
    log_failure("status " + std::to_string(status));
    return false;
}

void revoke_signin_in_background(std::string base_url, std::string refresh_token) {
    if (refresh_token.empty()) return;
    try {
        // The thread owns both strings, since it can outlive the caller's; nothing joins it.
        std::thread([base_url = std::move(base_url), refresh_token = std::move(refresh_token)] {
            revoke_signin(base_url, refresh_token);
        }).detach();
    } catch (const std::system_error& e) {
        // No thread could be started: the request is not sent, and the caller sees no exception.
        log_failure(e.what());
    }
}

}  // namespace mirla
