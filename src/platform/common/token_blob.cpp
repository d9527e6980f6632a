/*
 * Writes a token pair as a single line of JSON and reads it back, accepting only an object that
 * has both tokens as strings.
 */
#include "platform/common/token_blob.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace mirla {

using Json = nlohmann::ordered_json;

std::string token_blob(const TokenPair& pair) {
    // The replace handler puts U+FFFD for invalid UTF-8, where the default one would make dump
    // throw.
    return Json{{"access_token", pair.access}, {"refresh_token", pair.refresh}}.dump(
        -1, ' ', false, Json::error_handler_t::replace);
}

std::optional<TokenPair> parse_token_blob(std::string_view blob) {
    Json parsed = Json::parse(blob, nullptr, /*allow_exceptions=*/false);
    // Malformed text parses to a discarded value, which is no object; this test must come first
    // because value() throws on anything else.
    if (!parsed.is_object() || !parsed.value("access_token", Json()).is_string() ||
        !parsed.value("refresh_token", Json()).is_string())
        return std::nullopt;
    TokenPair pair;
    pair.access = std::move(parsed["access_token"].get_ref<std::string&>());
    pair.refresh = std::move(parsed["refresh_token"].get_ref<std::string&>());
    return pair;
}

}  // namespace mirla
