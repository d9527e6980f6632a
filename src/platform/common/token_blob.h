#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/token_store.h"

namespace mirla {

// The one text form in which every platform's credential store keeps the pair:
// {"access_token": "...", "refresh_token": "..."}. Never fails.
std::string token_blob(const TokenPair& pair);

// The pair held in `blob`; none when it is not that form. The tokens are moved out of the parsed
// document, so no second copy of them is left behind in it. Never fails.
std::optional<TokenPair> parse_token_blob(std::string_view blob);

}  // namespace mirla
