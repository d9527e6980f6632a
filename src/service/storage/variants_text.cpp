/*
 * Converts a list of strings to compact JSON text and back without throwing on malformed input.
 */
#include "service/storage/variants_text.h"

#include <nlohmann/json.hpp>

namespace mirla::service {

std::string variants_to_json(const std::vector<std::string>& variants) {
    // Bytes that are not valid UTF-8 become U+FFFD; the default handler would throw on them.
    return nlohmann::json(variants).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> variants_from_json(const std::string& text) {
    std::vector<std::string> out;
    // With exceptions off, unparsable text yields a discarded value, which the array check below
    // turns away.
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_array()) return out;
    for (const auto& v : parsed)
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

}  // namespace mirla::service
