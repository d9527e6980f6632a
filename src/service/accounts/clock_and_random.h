#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "service/storage/storage.h"

namespace mirla::service {

// The service's sense of time and chance, injected so that tests can move the clock and fix the bytes.
using Clock = std::function<UnixSeconds()>;
using RandomFill = std::function<void(unsigned char* out, std::size_t size)>;

Clock system_clock();
// libsodium's randombytes_buf: the operating system's cryptographic generator.
RandomFill system_random();

// `bytes` random bytes as URL-safe base64 without padding (43 characters for 32 bytes). Never fails.
std::string random_token(const RandomFill& random, std::size_t bytes = 32);
// SHA-256 of `text` in lower-case hexadecimal: the only form in which tokens and codes are stored.
std::string token_hash(const std::string& text);

}  // namespace mirla::service
