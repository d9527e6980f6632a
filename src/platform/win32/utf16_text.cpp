/*
 * Steps through UTF-16 text one code point at a time, so that cutting and counting agree on where
 * characters end.
 */
#include "platform/win32/utf16_text.h"

#include "platform/win32/win_error.h"

namespace mirla::win32 {
namespace {

bool is_high_surrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Where the character that starts at `at` ends.
std::size_t character_end(std::wstring_view units, std::size_t at) {
    // The size check comes before units[at + 1] is read, so a high surrogate ending the text
    // counts alone.
    const bool pair =
        is_high_surrogate(units[at]) && at + 1 < units.size() && is_low_surrogate(units[at + 1]);
    return at + (pair ? 2 : 1);
}

}  // namespace

std::string utf8_of_first_code_points(std::wstring_view units, std::size_t max_code_points) {
    std::size_t end = 0;
    for (std::size_t taken = 0; end < units.size() && taken < max_code_points; ++taken) {
        // For D83D DE00 0041 and a limit of 1, end moves from 0 to 2.
        end = character_end(units, end);
    }
    return narrow(std::wstring(units.substr(0, end)));
}

std::size_t code_points_in(std::wstring_view units) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < units.size(); at = character_end(units, at)) ++count;
    return count;
}

}  // namespace mirla::win32
