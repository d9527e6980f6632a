#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace mirla::win32 {

// How many UTF-16 units to ask for to be sure of `code_points` characters: a character takes two units
// at most (a surrogate pair), while the read-back counts characters, not units.
constexpr std::size_t utf16_units_for(std::size_t code_points) { return 2 * code_points; }

// The first `max_code_points` characters of the UTF-16 text `units`, as UTF-8: a surrogate pair counts as
// one character and is never split, and a lone surrogate counts as one (it becomes U+FFFD). Never fails.
std::string utf8_of_first_code_points(std::wstring_view units, std::size_t max_code_points);

// How many characters the UTF-16 text `units` holds, counted as above. Never fails.
std::size_t code_points_in(std::wstring_view units);

}  // namespace mirla::win32
