#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mirla {

// The request line of what a browser (or any local process) sent to the loopback sign-in server. Nothing
// in it is ever executed or used as a path: only the query's "code" is taken, as opaque text.
struct SigninRequest {
    std::string method;
    std::string target;
};

// Where the request head (request line and headers) ends in `received`: the offset just past its empty
// line (CR LF or a bare LF), or none while the head is not complete. Never fails.
std::optional<std::size_t> request_head_end(std::string_view received);

// The request line at the start of `head`: method, one space, target, one space, "HTTP/" and a version.
// None when the line has another shape or holds control characters. Never fails.
std::optional<SigninRequest> parse_request_line(std::string_view head);

// The first non-empty value of the query member `name` in a request target. The query is split at "&",
// names and values are decoded ("+" is a space, percent-escapes are bytes of UTF-8) and members with an
// empty value are skipped. None when no member gives a value. Never fails.
std::optional<std::string> query_member(std::string_view target, std::string_view name);
// The sign-in code of a request target: its query member "code". Never fails.
inline std::optional<std::string> signin_code(std::string_view target) {
    return query_member(target, "code");
}
// The path of a request target, without its query and fragment. Never fails.
std::string_view target_path(std::string_view target);

}  // namespace mirla
