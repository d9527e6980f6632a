#pragma once
#include <string>

namespace mirla {

// The Unicode characters of a UTF-8 text; a malformed sequence becomes U+FFFD.
std::u32string code_points_of(const std::string& utf8);

}  // namespace mirla
