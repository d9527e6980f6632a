#pragma once
#include <chrono>
#include <optional>

#include "platform/desktop.h"

namespace mirla::win32 {

// The foreground window; none when there is none. Never fails.
std::optional<WindowRef> foreground_window();

// Asks for `window` to become the foreground window, again every quarter second, and answers whether it
// is within `within`; false at once when the window has gone. Never fails.
bool give_foreground(WindowRef window, std::chrono::milliseconds within);

}  // namespace mirla::win32
