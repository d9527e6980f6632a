/*
 * Makes any byte string fit on one log line, including text that is not valid UTF-8. The quoting
 * loop decodes one character at a time, then copies it, escapes it with a backslash or writes it
 * as hex, and moves on by the decoded length. Broken input costs one byte per step, so decoding
 * resumes at the very next byte.
 */
#include "engine/log_quote.h"

#include <QChar>
#include <cstdio>

namespace mirla {
namespace {

// One decoded character, or none (`valid` off) for a byte that starts no valid UTF-8 sequence.
struct Decoded {
    char32_t code = 0;
    std::size_t length = 1;
    bool valid = false;
};

Decoded decode_at(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length;
    char32_t code, minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        // A stray continuation byte or a lead of 0xF8 and up: the defaults say invalid, with
        // length 1.
        return {};
    }
    // A sequence cut off by the end of the text is rejected before its missing bytes are read.
    if (at + length > text.size()) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {};
        // Each continuation byte adds six bits: for "é" (C3 A9) the lead leaves 3, and 3 shifted
        // by six with 0x29 added gives 0xE9.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
    if (code < minimum || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {};
    return {code, length, true};
}

bool printable(char32_t code) {
    // U+0020 is itself a Separator_Space, so it has to pass before the switch rejects that
    // category.
    if (code == U' ') return true;
    switch (QChar::category(code)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Separator_Space:
            return false;
        default:
            return true;
    }
}

std::string hex_escape(char32_t code) {
    // The longest form, \U with eight digits, takes 10 characters and the terminator.
    char buffer[16];
    if (code < 0x100)
        std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(code));
    else if (code < 0x10000)
        std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(code));
    else
        std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(code));
    return buffer;
}

}  // namespace

std::string quoted_for_log(const std::string& text) {
    const bool has_single = text.find('\'') != std::string::npos;
    const bool has_double = text.find('"') != std::string::npos;
    // With both kinds of quote in the text the single quote encloses, and the single quotes inside
    // are escaped.
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    for (std::size_t at = 0; at < text.size();) {
        const Decoded d = decode_at(text, at);
        if (!d.valid) {
            // The cast keeps a byte such as 0xFF from being sign-extended where char is signed; it
            // comes out as \xff.
            out += hex_escape(static_cast<unsigned char>(text[at]));
        } else if (d.code == U'\\' || d.code == static_cast<char32_t>(quote)) {
            out += '\\';
            out += static_cast<char>(d.code);
        } else if (d.code == U'\t') {
            out += "\\t";
        } else if (d.code == U'\n') {
            out += "\\n";
        } else if (d.code == U'\r') {
            out += "\\r";
        } else if (!printable(d.code)) {
            out += hex_escape(d.code);
        } else {
            out.append(text, at, d.length);
        }
        at += d.length;
    }
    out += quote;
    return out;
}

std::string recognised_line(const std::string& engine, const std::string& output, const std::string& text) {
    return "[OK/" + engine + "/" + output + "] " + quoted_for_log(text);
}

}  // namespace mirla
