#pragma once
#include <string>
#include <string_view>

namespace mirla {

// `text` as UTF-8 bytes with every byte but A-Z, a-z, 0-9, "_", ".", "-", "~" and those in `also_kept`
// written as "%" and two upper-case hexadecimal digits. Never fails.
std::string percent_encode(std::string_view text, std::string_view also_kept = {});

// One name or value of a URL query: "+" becomes a space and every "%" with two hexadecimal digits becomes
// that byte; a "%" without them stays as it is. The bytes are returned as they come, so UTF-8 that was
// escaped comes back as UTF-8. Never fails.
std::string query_decode(std::string_view text);

}  // namespace mirla
