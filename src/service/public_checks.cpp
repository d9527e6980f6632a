#include "service/public_checks.h"

#include "service/http/host_rule.h"

namespace mirla::service {
namespace {

// The host part of an http:// URL ("user:pass@" and the port left off), lower-cased; none for another scheme.
std::optional<std::string> plain_http_host(const std::string& url) {
    std::string lowered;
    for (const char c : url) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered.rfind("http://", 0) != 0) return std::nullopt;
    std::string authority = lowered.substr(7, lowered.find_first_of("/?#", 7) - 7);
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority.front() == '[') return authority.substr(1, authority.find(']') - 1);
    return authority.substr(0, authority.find(':'));
}

}  // namespace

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

std::string upstream_warning(const ServiceOptions& o) {
    if (o.whisper_key.value_or("").empty()) return {};
    const auto host = plain_http_host(o.whisper_url.value_or(""));
    if (!host || is_loopback_host(*host)) return {};
    return "waarschuwing: de sleutel voor de Whisper-server gaat onversleuteld naar " + *host +
           " (--whisper-url begint met http://); gebruik https://.";
}

}  // namespace mirla::service
