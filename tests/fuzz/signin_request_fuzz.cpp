// libFuzzer target: whatever a local process sends to the loopback sign-in server goes through these
// parsers, so none of them may crash, read out of bounds or break its promises on any input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "account/percent_encoding.h"
#include "account/signin_request.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view received(reinterpret_cast<const char*>(data), size);

    const auto end = mirla::request_head_end(received);
    require(!end || (*end <= size && received[*end - 1] == '\n'));
    const auto request = mirla::parse_request_line(end ? received.substr(0, *end) : received);
    if (request) {
        require(!request->method.empty() && !request->target.empty());
        for (const char c : request->method + request->target)
            require(c != ' ' && static_cast<unsigned char>(c) >= 0x20);
        (void)mirla::signin_code(request->target);
        const std::string_view path = mirla::target_path(request->target);
        require(request->target.starts_with(path) && path.find_first_of("?#") == std::string_view::npos);
    }
    const auto code = mirla::signin_code(received);
    require(!code || !code->empty());

    // Both encodings are undone by the query decoder and use only unreserved characters, "%" and "/".
    for (const std::string_view kept : {std::string_view(), std::string_view("/")}) {
        const std::string encoded = mirla::percent_encode(received, kept);
        require(mirla::query_decode(encoded) == received);
        for (const char c : encoded) require(c > 0x20 && c < 0x7F && c != '+' && c != '&' && c != '=');
    }
    return 0;
}
