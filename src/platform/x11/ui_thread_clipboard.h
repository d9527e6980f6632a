#pragma once
#include <chrono>
#include <string>

namespace mirla {

// Sets Qt's clipboard (and PRIMARY, see own_selections, which also does the `restore`) to `utf8` on the
// application's UI thread: directly when called there, otherwise
// handed over to the UI thread's event loop and waited for up to `wait`. False when there is no Qt
// application, the UI thread did not get to it in time (it then never sets it), or the clipboard could
// not be owned. The application serves the pastes for as long as it runs. Never fails.
bool set_clipboard_on_ui_thread(const std::string& utf8, std::chrono::milliseconds wait, bool restore);

}  // namespace mirla
