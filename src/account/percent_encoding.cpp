/*
 * Writes text as percent escapes for use in an address and reads query text back, byte by byte, so
 * UTF-8 needs no special care.
 */
#include "account/percent_encoding.h"

namespace mirla {
namespace {

bool always_kept(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-' || c == '~';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_encode(std::string_view text, std::string_view also_kept) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // Unsigned, because a negative char would give a negative index into HEX: byte 0xC3
        // becomes "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (always_kept(c) || also_kept.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

std::string query_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            // Only a literal plus becomes a space: "%2B" gives 2 * 16 + 11 = 43, a plus that
            // stays. An incomplete or non-hex escape such as "%4" or "%zz" is kept as it stands.
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace mirla
