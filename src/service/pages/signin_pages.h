#pragma once
#include <string>

namespace mirla::service {

// The sign-in form, or on a service without accounts yet the form that creates the first one. The hidden
// fields carry the redirect address, the anti-forgery token and what the client bound its sign-in to (its
// state and S256 challenge, when it gave them); `error` (plain text) shows above the form.
struct LoginForm {
    bool first_account = false;
    bool needs_setup_code = false;  // the first account of a public service, which asks for the log's code
    std::string redirect_uri, csrf_token, email, error, state, code_challenge;
};
std::string login_page(const LoginForm& form);

// The page on which a user sets an own password: after a sign-in with a temporary password, or from an
// invitation. It posts "wachtwoord" with the anti-forgery token and the step's code in `code_field`.
struct OwnPasswordForm {
    std::string action, code_field, code, csrf_token, heading, hint, error;
};
std::string own_password_page(const OwnPasswordForm& form);

// A page that explains why nothing could be done, with no form and no code.
std::string problem_page(const std::string& heading, const std::string& explanation);

// Where the client's loopback server sends the browser after a sign-in.
std::string signed_in_page();

// The refusal after too many failed attempts, with the wait in seconds.
std::string retry_text(long long seconds);

}  // namespace mirla::service
