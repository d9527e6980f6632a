#include "service/http/signin_binding.h"

#include "service/accounts/pkce.h"

namespace mirla::service {

std::optional<SigninBinding> signin_binding(const httplib::Request& req) {
    SigninBinding binding{req.get_param_value("state"), req.get_param_value("code_challenge")};
    const std::string method = req.get_param_value("code_challenge_method");
    if (!binding.state.empty() && !usable_state(binding.state)) return std::nullopt;
    if (binding.code_challenge.empty()) {
        if (!method.empty()) return std::nullopt;
    } else if (method != "S256" || !usable_code_challenge(binding.code_challenge)) {
        // A "plain" challenge would hand the verifier itself to the browser.
        return std::nullopt;
    }
    return binding;
}

std::string redirect_with_code(const std::string& redirect_uri, const std::string& code,
                               const SigninBinding& binding) {
    // Code and state hold only URL-safe characters, so neither needs escaping.
    std::string target = redirect_uri + "?code=" + code;
    if (!binding.state.empty()) target += "&state=" + binding.state;
    return target;
}

}  // namespace mirla::service
