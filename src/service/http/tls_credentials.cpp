/*
 * Loads a PEM chain and its key, checks that they belong together and hands them to GnuTLS at each
 * handshake. reload builds a complete new pair outside the lock and swaps it in only at the end,
 * while choose reads the current pair under that same lock. Until a first reload has succeeded
 * there is no pair, and handshakes are refused.
 */
#include "service/http/tls_credentials.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>

namespace mirla::service {
namespace {

constexpr unsigned MAX_CHAIN = 8;

// GnuTLS's certificate callback carries no pointer of ours; one process serves one set of credentials.
std::atomic<TlsCredentials*> serving{nullptr};

std::optional<std::string> file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

// Borrows the string's bytes without copying, so `text` must outlive the datum and stay unchanged.
gnutls_datum_t datum(std::string& text) {
    return gnutls_datum_t{reinterpret_cast<unsigned char*>(text.data()), static_cast<unsigned>(text.size())};
}

bool same_key_id(gnutls_pubkey_t a, gnutls_pubkey_t b) {
    unsigned char id_a[64], id_b[64];
    // Each size goes in as the buffer's capacity and comes back as the length of the id, which is
    // why the lengths are compared before the bytes.
    size_t size_a = sizeof id_a, size_b = sizeof id_b;
    return gnutls_pubkey_get_key_id(a, 0, id_a, &size_a) == 0 &&
           gnutls_pubkey_get_key_id(b, 0, id_b, &size_b) == 0 && size_a == size_b &&
           std::equal(id_a, id_a + size_a, id_b);
}

}  // namespace

struct TlsCredentials::Pair {
    gnutls_pcert_st chain[MAX_CHAIN];
    unsigned int chain_length = 0;
    gnutls_privkey_t key = nullptr;
    // Releases only what was really loaded, so a pair that reload gives up halfway can simply be
    // dropped.
    ~Pair() {
        for (unsigned i = 0; i < chain_length; ++i) gnutls_pcert_deinit(&chain[i]);
        if (key) gnutls_privkey_deinit(key);
    }
};

TlsCredentials::TlsCredentials(std::string cert_file, std::string key_file)
    : cert_file_(std::move(cert_file)), key_file_(std::move(key_file)) {
    serving = this;
}

TlsCredentials::~TlsCredentials() {
    TlsCredentials* self = this;
    // Clears the pointer only if it still refers to this object; credentials constructed later
    // stay in service.
    serving.compare_exchange_strong(self, nullptr);
}

std::string TlsCredentials::reload() {
    auto cert_text = file_text(cert_file_);
    if (!cert_text) return "het certificaat " + cert_file_ + " is niet leesbaar";
    auto key_text = file_text(key_file_);
    if (!key_text) return "de sleutel " + key_file_ + " is niet leesbaar";
    auto pair = std::make_unique<Pair>();
    // In: the room in `chain`. Out: the number of certificates read, so a file with three leaves 3
    // here.
    unsigned int length = MAX_CHAIN;
    const gnutls_datum_t cert_pem = datum(*cert_text), key_pem = datum(*key_text);
    if (gnutls_pcert_list_import_x509_raw(pair->chain, &length, &cert_pem, GNUTLS_X509_FMT_PEM, 0) < 0 ||
        length == 0)
        return "het certificaat " + cert_file_ + " is geen PEM-certificaat(keten) van ten hoogste " +
               std::to_string(MAX_CHAIN) + " certificaten";
    // Set only after a successful import, because the destructor releases this many entries.
    pair->chain_length = length;
    if (gnutls_privkey_init(&pair->key) < 0 ||
        gnutls_privkey_import_x509_raw(pair->key, &key_pem, GNUTLS_X509_FMT_PEM, nullptr, 0) < 0)
        return "de sleutel " + key_file_ + " is geen onversleutelde PEM-sleutel";
    gnutls_pubkey_t from_key = nullptr;
    // Derives the public key from the private one and compares it with the first certificate,
    // which must therefore be the server's own, with its issuers after it.
    const bool matches = gnutls_pubkey_init(&from_key) == 0 &&
                         gnutls_pubkey_import_privkey(from_key, pair->key, 0, 0) == 0 &&
                         same_key_id(from_key, pair->chain[0].pubkey);
    if (from_key) gnutls_pubkey_deinit(from_key);
    if (!matches) return "de sleutel " + key_file_ + " hoort niet bij het certificaat " + cert_file_;
    // Nothing can fail on the GnuTLS side from here on; every earlier return left `current_`
    // untouched.
    std::lock_guard lock(mutex_);
    current_ = pair.get();
    pairs_.push_back(std::move(pair));
    return {};
}

bool TlsCredentials::loaded() {
    std::lock_guard lock(mutex_);
    return current_ != nullptr;
}

int TlsCredentials::choose(gnutls_session_t, const gnutls_datum_t*, int, const gnutls_pk_algorithm_t*, int,
                           gnutls_pcert_st** chain, unsigned int* chain_length, gnutls_privkey_t* key) {
    TlsCredentials* self = serving;
    if (!self) return -1;
    std::lock_guard lock(self->mutex_);
    // A nonzero result makes GnuTLS fail the handshake. The pointers given out below are used
    // after the lock is released, so a pair must not be changed once it is current.
    if (!self->current_) return -1;
    *chain = self->current_->chain;
    *chain_length = self->current_->chain_length;
    *key = self->current_->key;
    return 0;
}

}  // namespace mirla::service
