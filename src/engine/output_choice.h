#pragma once
#include <string>

namespace mirla {

// The text to insert from the service's trimmed `text` and `raw` by the OUTPUT setting: "raw" prefers
// raw; "both" joins raw, `both_sep` and text when both are there and differ; anything else prefers text.
// Each falls back to the other side when its own is empty.
std::string choose_output(const std::string& output, const std::string& text, const std::string& raw,
                          const std::string& both_sep);

}  // namespace mirla
