#pragma once
#include <string>

namespace mirla {

// Hands `url` to the user's default browser. The URL is passed as one argument to the system's opener,
// never through a shell, so no character in it is interpreted. False and `error` set when the opener could
// not be started or reported that no browser took the URL. May wait a few seconds for the opener's answer
// (never for the browser itself): call it off the UI thread. Safe from any thread. Never fails otherwise.
bool open_in_browser(const std::string& url, std::string& error);

}  // namespace mirla
