#pragma once
#include <string_view>

namespace mirla::win32 {

// True for an absolute http or https address ("https://host/..."), the scheme in any case. The shell
// runs whatever else it is handed (programs, files, other protocols' handlers), so only these may reach it.
bool is_web_url(std::string_view url);

}  // namespace mirla::win32
