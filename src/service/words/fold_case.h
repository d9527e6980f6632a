#pragma once
#include <string>
#include <string_view>

namespace mirla::service {

// Unicode case folding of UTF-8 text (so "KAT", "Kat" and "kat" meet); invalid bytes pass through. Never
// fails.
std::string fold_case(std::string_view text);

}  // namespace mirla::service
