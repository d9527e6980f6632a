/*
 * Chooses the inserted text; "both" with equal or one-sided results falls through to the last
 * return, so nothing is doubled.
 */
#include "engine/output_choice.h"

namespace mirla {

std::string choose_output(const std::string& output, const std::string& text, const std::string& raw,
                          const std::string& both_sep) {
    if (output == "raw") return raw.empty() ? text : raw;
    if (output == "both" && !raw.empty() && !text.empty() && raw != text) return raw + both_sep + text;
    return text.empty() ? raw : text;
}

}  // namespace mirla
