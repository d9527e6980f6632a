/*
 * Takes apart the text of an HTTP request: finds where the head ends, checks and splits the
 * request line, and picks the path or a query value out of its target. The caller collects bytes
 * until `request_head_end` gives an offset, then hands that head to `parse_request_line`. The
 * functions keep no state, and malformed input gives none rather than an error.
 */
#include "account/signin_request.h"

#include <algorithm>

#include "account/percent_encoding.h"

namespace mirla {
namespace {

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // `char` may be signed: without the cast, UTF-8 bytes from 0x80 up would be negative and
        // count as control characters.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

}  // namespace

std::optional<std::size_t> request_head_end(std::string_view received) {
    // The head ends at the first line that is empty, whichever line end the sender uses.
    for (std::size_t i = received.find('\n'); i != std::string_view::npos; i = received.find('\n', i + 1)) {
        // `i` is the line feed of the line before the empty one. In "GET / HTTP/1.1\r\n\r\n" it is
        // 15, so the CR LF case below gives 18, the full length.
        if (i + 1 < received.size() && received[i + 1] == '\n') return i + 2;
        if (i + 2 < received.size() && received[i + 1] == '\r' && received[i + 2] == '\n') return i + 3;
    }
    return std::nullopt;
}

std::optional<SigninRequest> parse_request_line(std::string_view head) {
    const std::size_t line_end = head.find('\n');
    if (line_end == std::string_view::npos) return std::nullopt;
    std::string_view line = head.substr(0, line_end);
    // Taken off before the check below, which would otherwise refuse every line that ends in CR
    // LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (has_control_character(line)) return std::nullopt;

    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = line.find(' ', first + 1);
    // A third space is refused, so the target can't be cut at the wrong place.
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return std::nullopt;
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    // Five characters is "HTTP/" with no version after it.
    if (method.empty() || target.empty() || !version.starts_with("HTTP/") || version.size() == 5)
        return std::nullopt;
    return SigninRequest{std::string(method), std::string(target)};
}

std::string_view target_path(std::string_view target) { return target.substr(0, target.find_first_of("?#")); }

std::optional<std::string> query_member(std::string_view target, std::string_view name) {
    const std::size_t fragment = target.find('#');
    // The fragment goes first, so a "?" inside it does not start a query.
    if (fragment != std::string_view::npos) target = target.substr(0, fragment);
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(question + 1);

    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view member = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);

        const std::size_t equals = member.find('=');
        if (equals == std::string_view::npos) continue;  // a name without a value
        // Decoded only after the split, so an escaped "&" or "=" stays part of its name or value.
        if (query_decode(member.substr(0, equals)) != name) continue;
        std::string value = query_decode(member.substr(equals + 1));
        // "code=&code=abc" therefore gives "abc".
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

}  // namespace mirla
