#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace mirla::service {

// The key that seals secrets the database keeps (the upstream's key), held in a file beside the database
// rather than in it: a copy of the database, a backup or a read-only SQL account then reveals no secret.
// Every instance of a team reads the same file.
struct KeyFile {
    std::string path;                  // empty: there is none, nothing can be sealed
    bool create_when_missing = false;  // the single-desktop default: made on first need, owner-only
};

using SealingKeyBytes = std::array<unsigned char, 32>;

// Either the key or, in Dutch, why it is not usable (missing, readable by others, malformed).
struct SealingKey {
    std::optional<SealingKeyBytes> key;
    std::string problem;
};

// Reads the file: 64 hexadecimal characters, an optional line end after them, mode 0600 or stricter. With
// `create` and `file.create_when_missing`, a missing file is made with a fresh random key. Never throws.
SealingKey read_sealing_key(const KeyFile& file, bool create);

// A fresh random nonce and the secretbox of `plain`, together as base64.
std::string seal(const SealingKeyBytes& key, std::string_view plain);
// None when `sealed` was not made with this key (another key file) or is damaged.
std::optional<std::string> unseal(const SealingKeyBytes& key, std::string_view sealed);

}  // namespace mirla::service
