#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/x_display.h"

namespace mirla {

// One CARDINAL or WINDOW value of a 32-bit property; none when the window or property is missing.
std::optional<unsigned long> property_value(Display* display, Window window, const char* name, Atom type);

// The window with the keyboard focus: the window manager's _NET_ACTIVE_WINDOW when it sets one, else the
// X input focus (the top-level window under the pointer when the focus follows it); None when no window
// has it.
Window focused_window(Display* display);

// The executable file name of the process that owns the window with the keyboard focus: the window
// manager's _NET_ACTIVE_WINDOW when it sets one, else the X input focus; its _NET_WM_PID, else the
// process the X server knows for the window's client. Empty when any step fails. Never fails.
std::string foreground_process_name(Display* display);

// The names the focused application is known by: its window's WM_CLASS instance and class, then its
// executable's file name; whichever cannot be told is left out. Never fails.
std::vector<std::string> foreground_app_names(Display* display);

// The file name of /proc/<pid>/exe; empty when it cannot be read.
std::string executable_name_of(long pid);

}  // namespace mirla
