/*
 * Judges parsed options before they are used, once for the address the service listens on and once
 * for the connection to the Whisper server. Both functions only return text, so acting on it is up
 * to the caller.
 */
#include "service/public_checks.h"

#include "service/http/host_rule.h"
#include "service/transcription/upstream_url.h"

namespace mirla::service {

// The order matters: a loopback host passes without --public or TLS, and any other host needs both
// --public and either a certificate or a proxy.
std::string start_refusal(const ServiceOptions& o) {
    if (is_loopback_host(o.host)) return {};
    if (!o.public_listen)
        return "weigert te luisteren op " + o.host +
               ": dat adres is ook van buiten deze computer bereikbaar. Geef --public om dat toch te doen.";
    // Passwords, tokens, sign-in codes and session cookies would otherwise cross the network readable.
    if (o.tls_cert.empty() && o.behind_proxy.empty())
        return "weigert onversleuteld te luisteren op " + o.host +
               ": geef --tls-cert BESTAND en --tls-key BESTAND, of --behind-proxy ADRES voor een proxy die "
               "HTTPS afhandelt.";
    return {};
}

// An unset key and an empty one count the same: with nothing secret to send, there is no warning.
std::string upstream_warning(const ServiceOptions& o) {
    if (o.whisper_key.value_or("").empty()) return {};
    const auto host = cleartext_host(o.whisper_url.value_or(""));
    if (!host || is_loopback_host(*host)) return {};
    return "waarschuwing: de sleutel voor de Whisper-server gaat onversleuteld naar " + *host +
           " (--whisper-url begint met http://); gebruik https://.";
}

}  // namespace mirla::service
