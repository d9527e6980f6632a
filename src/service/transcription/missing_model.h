#pragma once
#include <string>

namespace mirla::service {

// The Dutch answer for a language that no configured recogniser serves: it names the language and tells
// how to plug in a recogniser that does. An empty `language` stands for "auto".
std::string missing_model_detail(const std::string& language);

}  // namespace mirla::service
