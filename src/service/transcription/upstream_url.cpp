/*
 * Judges an upstream's address by its text alone, without looking up or contacting the host, and
 * takes the host out of a plain http address. The two functions are independent and keep no state;
 * `cleartext_host` does not validate, so a malformed URL yields whatever stands where the host
 * belongs.
 */
#include "service/transcription/upstream_url.h"

#include <algorithm>
#include <cctype>

namespace mirla::service {
namespace {

constexpr std::size_t MAX_URL_BYTES = 2000;

bool starts_with_lowered(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char c) {
        return p == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    });
}

}  // namespace

std::string upstream_url_problem(const std::string& url) {
    if (url.size() > MAX_URL_BYTES) return "Het adres van de Whisper-server is te lang.";
    // The length of the matched prefix doubles as the index of the first character after it; 0
    // means that neither scheme matched.
    const std::size_t scheme = starts_with_lowered(url, "https://")  ? 8
                               : starts_with_lowered(url, "http://") ? 7
                                                                     : 0;
    if (scheme == 0) return "Het adres van de Whisper-server moet met http:// of https:// beginnen.";
    // Taken as unsigned, bytes of 0x80 and up count as large values, so UTF-8 letters pass and
    // only controls, space and DEL are refused.
    const bool odd_character =
        std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
    if (odd_character) return "Het adres van de Whisper-server mag geen spaties of stuurtekens bevatten.";
    if (url.size() == scheme || url[scheme] == '/' || url[scheme] == '?' || url[scheme] == '#')
        return "Het adres van de Whisper-server mist de naam van de server.";
    return {};
}

std::optional<std::string> cleartext_host(const std::string& url) {
    std::string lowered;
    for (const char c : url) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered.rfind("http://", 0) != 0) return std::nullopt;
    std::string authority = lowered.substr(7, lowered.find_first_of("/?#", 7) - 7);
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    // An IPv6 literal has colons of its own, so it must be handled before the cut at the first
    // ':'. "[::1]:9000" gives "::1".
    if (!authority.empty() && authority.front() == '[') return authority.substr(1, authority.find(']') - 1);
    return authority.substr(0, authority.find(':'));
}

}  // namespace mirla::service
