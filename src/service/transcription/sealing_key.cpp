/*
 * Reads or creates the file that holds the secretbox key, and seals and opens texts with that key.
 * read_sealing_key initialises libsodium before anything else, so a caller gets its key there
 * before using seal or unseal. Sealed text is the base64 of the nonce, the MAC and the ciphertext
 * in that order, and unseal takes it apart the same way.
 */
#include "service/transcription/sealing_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace mirla::service {
namespace {

constexpr std::size_t HEX_LENGTH = 2 * crypto_secretbox_KEYBYTES;
static_assert(std::tuple_size_v<SealingKeyBytes> == crypto_secretbox_KEYBYTES);

// Closes the descriptor on whichever return path is taken; -1 is a failed open and is left alone.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

SealingKey refused(std::string problem) { return SealingKey{std::nullopt, std::move(problem)}; }

// O_EXCL: two instances that create it at once end with one key, the loser reads the winner's.
SealingKey create_key_file(const std::string& path) {
    Fd out{open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (out.fd < 0) return refused("kan het sleutelbestand " + path + " niet maken: " + std::strerror(errno));
    SealingKeyBytes key;
    randombytes_buf(key.data(), key.size());
    // sodium_bin2hex also writes a NUL, hence the extra byte. That byte then becomes the line end:
    // 64 digits and a newline, 65 bytes.
    std::string hex(HEX_LENGTH + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), key.data(), key.size());
    hex.back() = '\n';
    if (write(out.fd, hex.data(), hex.size()) != static_cast<ssize_t>(hex.size()) || fsync(out.fd) != 0) {
        unlink(path.c_str());
        return refused("kan het sleutelbestand " + path + " niet schrijven: " + std::strerror(errno));
    }
    sodium_memzero(hex.data(), hex.size());
    return SealingKey{key, {}};
}

}  // namespace

SealingKey read_sealing_key(const KeyFile& file, bool create) {
    if (sodium_init() < 0) return refused("libsodium kon niet starten");
    if (file.path.empty()) return refused("er is geen sleutelbestand ingesteld (--secret-key-file)");
    Fd in{open(file.path.c_str(), O_RDONLY | O_CLOEXEC)};
    // Only a file that does not exist leads to creation. One that exists but cannot be opened is
    // reported and left as it is, since a new key could not open what the old one sealed.
    if (in.fd < 0 && errno == ENOENT && create && file.create_when_missing) return create_key_file(file.path);
    if (in.fd < 0)
        return refused("kan het sleutelbestand " + file.path + " niet lezen: " + std::strerror(errno));
    struct stat st {};
    // Checked on the open descriptor rather than the path, so the file examined is the file read
    // below.
    if (fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refused("het sleutelbestand " + file.path + " is geen gewoon bestand");
    // The mask covers every permission bit of group and others: 0640 leaves 040 and is refused,
    // 0600 and 0400 leave 0.
    if ((st.st_mode & 077) != 0)
        return refused("het sleutelbestand " + file.path +
                       " is ook voor anderen leesbaar; maak het alleen voor de eigenaar (chmod 600)");
    // Room for 64 digits, CR LF and one byte more, so that text straight after the line end still
    // counts and fails the length test.
    char text[HEX_LENGTH + 3] = {};
    const ssize_t n = read(in.fd, text, sizeof text);
    std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
    while (length > HEX_LENGTH && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
    SealingKeyBytes key;
    std::size_t decoded = 0;
    // Without an end pointer sodium_hex2bin fails on a character that is not hexadecimal, instead
    // of stopping there with a shorter key.
    const bool hex_ok =
        length == HEX_LENGTH &&
        sodium_hex2bin(key.data(), key.size(), text, length, nullptr, &decoded, nullptr) == 0 &&
        decoded == key.size();
    sodium_memzero(text, sizeof text);
    if (!hex_ok)
        return refused(
            "het sleutelbestand " + file.path +
            " bevat geen sleutel van 64 hexadecimale tekens (maak er een met: openssl rand -hex 32)");
    return SealingKey{key, {}};
}

std::string seal(const SealingKeyBytes& key, std::string_view plain) {
    // Ten bytes of text take 24 for the nonce, 16 for the MAC and 10 of ciphertext: 50 bytes, or
    // 68 base64 characters.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    unsigned char* nonce = box.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          key.data());
    std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();  // the terminating NUL
    return text;
}

std::optional<std::string> unseal(const SealingKeyBytes& key, std::string_view sealed) {
    // Base64 never decodes to more bytes than it has characters, so this size suffices.
    std::vector<unsigned char> box(sealed.size());
    std::size_t length = 0;
    // The length test also keeps the subtraction below from wrapping round. Exactly 40 bytes is
    // valid: a sealed empty text.
    if (sodium_base642bin(box.data(), box.size(), sealed.data(), sealed.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    const unsigned char* nonce = box.data();
    std::string plain(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, length - crypto_secretbox_NONCEBYTES,
                                   nonce, key.data()) != 0)
        return std::nullopt;
    return plain;
}

}  // namespace mirla::service
