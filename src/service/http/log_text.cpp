/*
 * Escapes text for the log one byte at a time.
 */
#include "service/http/log_text.h"

namespace mirla::service {

std::string log_safe(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so a client's literal "\x0a" becomes "\x5cx0a" and differs
        // from a real line end.
        if (byte >= 0x20 && byte != 0x7f && byte != '\\') {
            out += c;
            continue;
        }
        out += "\\x";
        out += hex[byte >> 4];
        out += hex[byte & 0xf];
    }
    return out;
}

}  // namespace mirla::service
