#pragma once
#include <gnutls/abstract.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mirla::service {

// The certificate chain and key the service's HTTPS answers with, read from PEM files. A reload swaps the
// pair for connections that start after it; one that fails leaves the pair in use as it was.
class TlsCredentials {
  public:
    TlsCredentials(std::string cert_file, std::string key_file);
    ~TlsCredentials();
    TlsCredentials(const TlsCredentials&) = delete;
    TlsCredentials& operator=(const TlsCredentials&) = delete;

    // Reads both files again. Empty on success, else the Dutch reason.
    std::string reload();
    bool loaded();
    // For MHD_OPTION_HTTPS_CERT_CALLBACK: the pair of the credentials made current last.
    static int choose(gnutls_session_t, const gnutls_datum_t*, int, const gnutls_pk_algorithm_t*, int,
                      gnutls_pcert_st** chain, unsigned int* chain_length, gnutls_privkey_t* key);

    struct Pair;

  private:
    const std::string cert_file_, key_file_;
    std::mutex mutex_;
    Pair* current_ = nullptr;
    // Handshakes that began before a reload still point into the pair they were given, so none is freed
    // before the server is gone.
    std::vector<std::unique_ptr<Pair>> pairs_;
};

}  // namespace mirla::service
