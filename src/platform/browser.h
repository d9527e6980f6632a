#pragma once
#include <string>

namespace mirla {

// Hands `url` to the user's default browser and returns without waiting for it. The URL is passed as one
// argument to the system's opener, never through a shell, so no character in it is interpreted. False and
// `error` set when the opener could not be started. Safe from any thread. Never fails otherwise.
bool open_in_browser(const std::string& url, std::string& error);

}  // namespace mirla
