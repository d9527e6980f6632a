#pragma once
#include <httplib.h>

#include <optional>
#include <string>

namespace mirla::service {

// What a client bound its sign-in to, carried from the sign-in page's query through the form to the code:
// its `state`, handed back with the code, and its S256 `code_challenge`. Either is empty when the client
// sent none, as older clients do.
struct SigninBinding {
    std::string state, code_challenge;
};

// The binding in the request's query or form members "state", "code_challenge" and
// "code_challenge_method"; none when one of them is malformed or the method is anything but S256.
std::optional<SigninBinding> signin_binding(const httplib::Request& req);

// Where the browser goes with the code: the redirect URI with "code" and, when the client gave one, "state".
std::string redirect_with_code(const std::string& redirect_uri, const std::string& code,
                               const SigninBinding& binding);

}  // namespace mirla::service
