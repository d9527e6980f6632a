#pragma once
#include <filesystem>

namespace mirla {

// First thing at start: when standard output or error is unusable (a launcher without console), points
// both at `log_file`, appended. Never fails; a redirection that fails leaves the streams as they were.
void route_log(const std::filesystem::path& log_file);

}  // namespace mirla
