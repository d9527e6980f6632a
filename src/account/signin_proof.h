#pragma once
#include <string>

namespace mirla {

// What binds one browser sign-in to this client: the `state` that the service hands back with the code,
// and the secret `code_verifier` whose S256 `code_challenge` goes out with the sign-in page, so that only
// the client that opened the page can exchange its code. All three hold only URL-safe characters.
struct SigninProof {
    std::string state, code_verifier, code_challenge;
};

// A fresh proof from the system's cryptographic generator. Never fails.
SigninProof new_signin_proof();
// URL-safe base64 without padding of the SHA-256 of `verifier`. Never fails.
std::string s256_challenge(const std::string& verifier);

}  // namespace mirla
