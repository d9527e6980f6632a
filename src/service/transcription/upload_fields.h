#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace mirla::service {

// A `language` field read as the recognisers need it: the primary language subtag, lower-cased ("en" for
// "EN-us"); empty for "auto" or an empty field, which leave the language to the recogniser.
struct LanguageField {
    std::optional<std::string> code;  // none: not a language code
    std::string detail;               // Dutch, when `code` is none
};
LanguageField read_language(std::string_view field);

// The Dutch reason why `field` (seconds as the client writes them, "2.0", "12.34") does not describe
// `audio_seconds` of audio; empty when it does or when the field is absent. The client rounds to
// hundredths, so a difference of a few hundredths is the same recording.
std::string duration_fault(std::string_view field, double audio_seconds);

}  // namespace mirla::service
