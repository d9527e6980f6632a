/*
 * Makes and checks password hashes with libsodium, whose text form carries its own salt and cost.
 * Checking reads the cost from the stored text, so hashes made under other limits still verify.
 */
#include "service/accounts/password_hash.h"

#include <sodium.h>

#include <stdexcept>

namespace mirla::service {

std::string hash_password(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("onvoldoende geheugen voor het wachtwoord-hashen");
    return out;
}

bool password_matches(const std::string& password, const std::string& stored) {
    // A genuine hash fits in crypto_pwhash_STRBYTES with its NUL, so a longer text cannot be one.
    if (stored.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

}  // namespace mirla::service
