#include <system_error>
#include <thread>

#include "account/percent_encoding.h"
#include "account/web_account.h"
#include "core/log.h"

namespace mirla {

std::optional<std::string> WebAccount::_handoff_code() {
    if (options_.legacy_direct) return std::nullopt;
    HttpRequest request;
    request.method = "POST";
    request.url = account_->base_url() + "/auth/handoff";
    request.timeout = HANDOFF_TIMEOUT;
    const AuthorisedResult result = account_->send_authorised(request);
    if (result.signed_out) return std::nullopt;
    if (!result.http.response) {
        log_line("[!] handoff mislukt: " + result.http.error);
        return std::nullopt;
    }
    if (result.http.response->status >= 400) return std::nullopt;
    const auto answer = json_object(result.http.response->body);
    if (!answer) {
        log_line("[!] handoff mislukt: antwoord is geen JSON-object");
        return std::nullopt;
    }
    const auto code = answer->find("code");
    if (code == answer->end() || !code->is_string()) return std::nullopt;
    return code->get<std::string>();
}

void WebAccount::_open_app(std::string fragment) {
    const std::string without_code = account_->base_url() + "/app#" + fragment;
    try {
        std::thread([self = shared_from_this(), fragment, without_code] {
            const std::optional<std::string> code = self->_handoff_code();
            // The code keeps its "/" (the service's codes may hold one) but nothing else that a URL reads.
            // The notice never shows the one-time code.
            self->open_or_tell(
                code && !code->empty()
                    ? self->account_->base_url() + "/app?code=" + percent_encode(*code, "/") + "#" + fragment
                    : without_code,
                without_code, "webpagina");
        }).detach();
    } catch (const std::system_error&) {
        // The system gave no thread to wait for a hand-off code on: the page opens without one.
        open_or_tell(without_code, without_code, "webpagina");
    }
}

}  // namespace mirla
