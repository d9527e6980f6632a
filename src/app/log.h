#pragma once
#include <filesystem>
#include <string_view>

namespace mirla {

// Writes `line` and a line end to standard output as one whole line under the log mutex, flushed at once.
// Safe from any thread. Never fails.
void log_line(std::string_view line);

// First thing at start: when standard output or error is unusable (a launcher without console), points
// both at `log_file`, appended. Never fails; a redirection that fails leaves the streams as they were.
void route_log(const std::filesystem::path& log_file);

}  // namespace mirla
