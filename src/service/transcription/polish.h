#pragma once
#include <string>
#include <string_view>

namespace mirla::service {

// The polished form of recognised text: white space trimmed at both ends and every run inside it made one
// space, the first letter capitalised unless a digit comes before it, and a full stop added when the text
// ends in anything but punctuation. Empty for text without anything but white space. Never fails; invalid
// UTF-8 comes out as U+FFFD.
std::string polish(std::string_view text);

}  // namespace mirla::service
