#pragma once
#include <string>
#include <string_view>

namespace mirla::service {

// Text made safe inside HTML element content and quoted attribute values.
std::string html_escaped(std::string_view text);

// A whole Dutch page in the house style: one centred white card under the word mark "Mirla.".
// `title` is plain text; `card_html` is trusted markup that the caller built with html_escaped.
std::string page_frame(std::string_view title, std::string_view card_html);

}  // namespace mirla::service
