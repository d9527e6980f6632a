#pragma once
#include <chrono>

#include "platform/x11/x_display.h"

namespace mirla {

// Asks for the keyboard focus to go to `window`: through the window manager when one runs (it may
// refuse a window that sets the focus itself), else by setting the X input focus; asked again every
// quarter second. True once the X input focus is on `window` or inside it, false when it has gone or
// `within` has passed. Never fails.
bool give_window_focus(Display* display, Window window, std::chrono::milliseconds within);

}  // namespace mirla
