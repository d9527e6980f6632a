#include "platform/win32/web_url.h"

#include <algorithm>
#include <cctype>

namespace mirla::win32 {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

bool is_web_url(std::string_view url) {
    std::string_view rest;
    if (starts_with_ignoring_case(url, "https://")) {
        rest = url.substr(8);
    } else if (starts_with_ignoring_case(url, "http://")) {
        rest = url.substr(7);
    } else {
        return false;
    }
    // A host must follow, and no control character or space may let the shell read a second argument.
    if (rest.empty() || rest.front() == '/') return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
}

}  // namespace mirla::win32
