#pragma once
#include <windows.h>

namespace mirla::win32 {

// Carried in dwExtraInfo of every input event this client synthesises, so that its own hooks can tell
// those events apart from other injected input (accessibility tools, remote desktops), which still counts.
inline constexpr ULONG_PTR kOwnInputMarker = 0x4D69726C;  // "Mirl"

// True for an event that the low-level hook reports as injected with this client's marker.
inline bool is_own_input(bool injected, ULONG_PTR extra_info) {
    return injected && extra_info == kOwnInputMarker;
}

}  // namespace mirla::win32
