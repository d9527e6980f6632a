#pragma once
#include <string_view>

namespace mirla {

// Writes the local time ("YYYY-MM-DD HH:MM:SS"), a space, `line` and a line end to standard output as one
// whole line under the log mutex, flushed at once. Safe from any thread. Never fails.
void log_line(std::string_view line);

}  // namespace mirla
