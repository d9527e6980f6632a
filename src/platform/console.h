#pragma once
#include <filesystem>
#include <string>

namespace mirla {

// True when both standard output and standard error reach somewhere a person can read: not closed,
// not the null device, and on Windows a console or a redirection exists. Never fails.
bool standard_streams_usable();

// Points standard output and standard error at `file`, opened for appending. False and `error` set on
// failure.
bool redirect_standard_streams(const std::filesystem::path& file, std::string& error);

}  // namespace mirla
