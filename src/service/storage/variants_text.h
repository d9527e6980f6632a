#pragma once
#include <string>
#include <vector>

namespace mirla::service {

// The variants of a word-list entry as one JSON array text, the form both engines keep them in.
std::string variants_to_json(const std::vector<std::string>& variants);
// Never fails: a text that is not an array of texts gives no variants.
std::vector<std::string> variants_from_json(const std::string& text);

}  // namespace mirla::service
