#include "platform/win32/utf16_text.h"

#include "platform/win32/win_error.h"

namespace mirla::win32 {
namespace {

bool is_high_surrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string utf8_of_first_code_points(std::wstring_view units, std::size_t max_code_points) {
    std::size_t end = 0;
    for (std::size_t taken = 0; end < units.size() && taken < max_code_points; ++taken) {
        const bool pair =
            is_high_surrogate(units[end]) && end + 1 < units.size() && is_low_surrogate(units[end + 1]);
        end += pair ? 2 : 1;
    }
    return narrow(std::wstring(units.substr(0, end)));
}

}  // namespace mirla::win32
