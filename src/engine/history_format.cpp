#include "engine/history_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace mirla {
namespace {

void write_value(const Json& value, bool as_double, std::string& out);

// Printable ASCII other than the quote and the backslash stands for itself, so such a text (every name,
// most apps and texts) needs no escaper; a history rewrite writes some 600 of them.
bool needs_no_escape(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x20 && b < 0x80 && c != '"' && c != '\\';
    });
}

void write_string(const std::string& text, std::string& out) {
    if (needs_no_escape(text)) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    // nlohmann escapes exactly the quote, the backslash and U+0000..U+001F (\b \f \n \r \t by letter, the
    // rest as lower-case \u00xx) and leaves '/' and U+007F alone. Bytes that are not UTF-8 (an app name
    // taken from the system) become U+FFFD rather than failing the whole write.
    out += Json(text).dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

// Only the row's own "ts" is a time stamp; a member of the same name deeper down is an ordinary value.
void write_object(const Json& object, bool is_row, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& [name, member] : object.items()) {
        if (!first) out += ", ";
        first = false;
        write_string(name, out);
        out += ": ";
        write_value(member, is_row && name == "ts", out);
    }
    out += '}';
}

void write_array(const Json& array, std::string& out) {
    out += '[';
    bool first = true;
    for (const auto& element : array) {
        if (!first) out += ", ";
        first = false;
        write_value(element, false, out);
    }
    out += ']';
}

void write_value(const Json& value, bool as_double, std::string& out) {
    switch (value.type()) {
        case Json::value_t::object:
            write_object(value, false, out);
            break;
        case Json::value_t::array:
            write_array(value, out);
            break;
        case Json::value_t::string:
            write_string(value.get_ref<const std::string&>(), out);
            break;
        case Json::value_t::number_float:
            out += shortest_decimal(value.get<double>());
            break;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            // A time stamp typed in by hand as a whole number is still a time stamp.
            out += as_double ? shortest_decimal(value.get<double>()) : value.dump();
            break;
        default:
            out += value.dump();
            break;
    }
}

}  // namespace

std::string shortest_decimal(double value) {
    // JSON has no NaN or infinity; a row read from the file never holds one, and the clock never gives one.
    if (!std::isfinite(value)) value = 0.0;
    // Fixed notation without a precision is the shortest form that reads back exactly; 320 characters
    // hold the longest double written out in full.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string history_line(const Json& row) {
    std::string line;
    if (row.is_object())
        write_object(row, true, line);
    else
        write_value(row, false, line);
    line += "\r\n";
    return line;
}

}  // namespace mirla
