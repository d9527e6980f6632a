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

// The operating system's name as its users know it: "Windows" or "Linux". Never fails.
constexpr const char* system_name() {
#ifdef _WIN32
    return "Windows";
#else
    return "Linux";
#endif
}

}  // namespace mirla
