#pragma once
#include <filesystem>

namespace mirla {

// The user's home directory (profile folder); the current directory when the platform names none. Never
// fails.
std::filesystem::path home_dir();

}  // namespace mirla
