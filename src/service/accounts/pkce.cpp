/*
 * Checks the shape of sign-in texts and whether a verifier belongs to a challenge. The public
 * checks share one character test and differ in length; verifier_matches runs two of them before
 * it hashes anything.
 */
#include "service/accounts/pkce.h"

#include <sodium.h>

#include <algorithm>

namespace mirla::service {
namespace {

bool unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool unreserved_text(std::string_view text, std::size_t shortest, std::size_t longest) {
    return text.size() >= shortest && text.size() <= longest &&
           std::all_of(text.begin(), text.end(), unreserved);
}

constexpr std::size_t CHALLENGE_LENGTH = 43;  // 32 bytes in base64 without padding

}  // namespace

bool usable_code_challenge(std::string_view challenge) {
    // Without "." and "~" the unreserved set is exactly the URL-safe base64 alphabet. A text of 42
    // or 44 characters fails on length before its characters are read.
    return challenge.size() == CHALLENGE_LENGTH &&
           std::none_of(challenge.begin(), challenge.end(), [](char c) { return c == '.' || c == '~'; }) &&
           unreserved_text(challenge, CHALLENGE_LENGTH, CHALLENGE_LENGTH);
}

bool usable_code_verifier(std::string_view verifier) { return unreserved_text(verifier, 43, 128); }

bool usable_state(std::string_view state) { return unreserved_text(state, 1, 256); }

bool verifier_matches(const std::string& verifier, const std::string& challenge) {
    // This also guarantees that the challenge holds the 43 bytes the comparison below reads.
    if (!usable_code_verifier(verifier) || !usable_code_challenge(challenge)) return false;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES,
                                           sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, variant);
    // Compares in constant time and leaves out the NUL that ends `encoded`, its 44th byte.
    return sodium_memcmp(encoded, challenge.data(), CHALLENGE_LENGTH) == 0;
}

}  // namespace mirla::service
