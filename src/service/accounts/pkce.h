#pragma once
#include <string>
#include <string_view>

namespace mirla::service {

// A client's proof that it is the one that asked for a sign-in code: the S256 form, where the sign-in page
// gets the challenge (URL-safe base64 of the SHA-256 of a secret verifier) and the code exchange the
// verifier.

// 43 URL-safe base64 characters: the only shape an S256 challenge has.
bool usable_code_challenge(std::string_view challenge);
// 43 to 128 characters of A-Z, a-z, 0-9, "-", ".", "_" and "~".
bool usable_code_verifier(std::string_view verifier);
// True when `verifier` is usable and its S256 form is `challenge`. Never fails.
bool verifier_matches(const std::string& verifier, const std::string& challenge);

// The client's own text that the sign-in hands back to it unchanged: 1 to 256 of the characters a
// verifier may hold, so it needs no escaping anywhere on its way.
bool usable_state(std::string_view state);

}  // namespace mirla::service
