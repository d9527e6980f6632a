/*
 * Supplies the real clock and random source behind the injectable types, and turns random bytes
 * into tokens and texts into digests. Whatever RandomFill is passed decides a token's bytes, so a
 * fixed one gives a repeatable token.
 */
#include "service/accounts/clock_and_random.h"

#include <sodium.h>

#include <chrono>
#include <vector>

namespace mirla::service {

Clock system_clock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
}

RandomFill system_random() {
    return [](unsigned char* out, std::size_t size) { randombytes_buf(out, size); };
}

std::string random_token(const RandomFill& random, std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    random(raw.data(), raw.size());
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string out(sodium_base64_ENCODED_LEN(bytes, variant), '\0');
    sodium_bin2base64(out.data(), out.size(), raw.data(), raw.size(), variant);
    // The encoded length counts the closing NUL: 32 bytes need 44 places, and cutting at the NUL
    // leaves 43 characters.
    out.resize(out.find('\0'));
    sodium_memzero(raw.data(), raw.size());
    return out;
}

std::string token_hash(const std::string& text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    std::string hex(sizeof digest * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest, sizeof digest);
    // Drops sodium_bin2hex's closing NUL: 65 places become 64 digits.
    hex.pop_back();
    return hex;
}

}  // namespace mirla::service
