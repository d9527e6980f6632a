#pragma once
#include <string>

namespace mirla::service {

// An Argon2id string (salt and cost included) for `password`; throws std::runtime_error when memory runs out.
std::string hash_password(const std::string& password);
// True when `password` matches `stored`; false for a stored text that is no Argon2id string. Never throws.
bool password_matches(const std::string& password, const std::string& stored);

}  // namespace mirla::service
