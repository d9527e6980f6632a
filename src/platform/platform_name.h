#pragma once

namespace mirla {

// The operating system's name as the service knows it: "windows" or "linux". Never fails.
constexpr const char* platform_name() {
#ifdef _WIN32
    return "windows";
#else
    return "linux";
#endif
}

}  // namespace mirla
