#pragma once
#include <string>

namespace mirla {

// The Unicode characters of a UTF-8 text; a malformed sequence becomes U+FFFD.
std::u32string code_points_of(const std::string& utf8);

// Whether the character has distinct upper and lower case forms (which Caps Lock swaps).
bool has_letter_case(char32_t cp);

}  // namespace mirla
