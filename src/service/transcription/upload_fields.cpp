#include "service/transcription/upload_fields.h"

#include <charconv>
#include <cmath>

namespace mirla::service {
namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// BCP 47 in the loose form settings files hold: a primary subtag of two or three letters, then subtags of
// one to eight letters or digits joined by '-' or '_' ("nl", "en-US", "pt_BR", "zh-Hant-TW").
bool language_tag(std::string_view text) {
    std::size_t primary = 0;
    while (primary < text.size() && ascii_alpha(text[primary])) ++primary;
    if (primary < 2 || primary > 3) return false;
    std::size_t at = primary;
    while (at < text.size()) {
        if (text[at] != '-' && text[at] != '_') return false;
        std::size_t length = 0;
        while (at + 1 + length < text.size() &&
               (ascii_alpha(text[at + 1 + length]) || ascii_digit(text[at + 1 + length])))
            ++length;
        if (length < 1 || length > 8) return false;
        at += 1 + length;
    }
    return true;
}

// Plain decimal seconds, without sign, exponent or locale: what the client sends and nothing that only
// strtod would read ("inf", "0x1p3", " 2").
std::optional<double> seconds(std::string_view text) {
    std::size_t at = 0, whole = 0, fraction = 0;
    while (at < text.size() && ascii_digit(text[at])) ++at, ++whole;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && ascii_digit(text[at])) ++at, ++fraction;
        if (fraction == 0) return std::nullopt;
    }
    if (whole == 0 || at != text.size() || whole > 9) return std::nullopt;
    double value = 0;
    // from_chars, unlike strtod, ignores the process locale's decimal separator.
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return std::nullopt;
    return value;
}

std::string two_decimals(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2).ptr;
    return std::string(text, end);
}

}  // namespace

LanguageField read_language(std::string_view field) {
    std::string lowered;
    for (char c : field) lowered += ascii_lower(c);
    if (lowered.empty() || lowered == "auto") return LanguageField{std::string(), {}};
    if (!language_tag(lowered))
        return LanguageField{std::nullopt,
                             "Het veld 'language' is geen taalcode; verwacht wordt bijvoorbeeld nl, en of auto."};
    std::size_t primary = 0;
    while (primary < lowered.size() && ascii_alpha(lowered[primary])) ++primary;
    return LanguageField{lowered.substr(0, primary), {}};
}

std::string duration_fault(std::string_view field, double audio_seconds) {
    if (field.empty()) return {};
    const std::optional<double> given = seconds(field);
    if (!given) return "Het veld 'duration' is geen duur in seconden; verwacht wordt bijvoorbeeld 2.5.";
    if (std::fabs(*given - audio_seconds) > 0.05)
        return "De opgegeven duur (" + two_decimals(*given) + " s) klopt niet met de lengte van de audio (" +
               two_decimals(audio_seconds) + " s).";
    return {};
}

}  // namespace mirla::service
