#include "platform/win32/window_focus.h"

#include <windows.h>

#include <cstdint>
#include <thread>

namespace mirla::win32 {
namespace {

using namespace std::chrono_literals;

HWND handle_of(WindowRef window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }

}  // namespace

std::optional<WindowRef> foreground_window() {
    const HWND window = GetForegroundWindow();
    if (!window) return std::nullopt;
    return static_cast<WindowRef>(reinterpret_cast<std::uintptr_t>(window));
}

bool give_foreground(WindowRef window, std::chrono::milliseconds within) {
    const HWND handle = handle_of(window);
    const auto deadline = std::chrono::steady_clock::now() + within;
    auto next_ask = std::chrono::steady_clock::now();
    for (;;) {
        if (!IsWindow(handle)) return false;
        if (GetForegroundWindow() == handle) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        if (now >= next_ask) {
            // Allowed while this process received the last input (the click that asked for the paste);
            // Windows may still refuse, which the wait then shows.
            SetForegroundWindow(handle);
            next_ask = now + 250ms;
        }
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace mirla::win32
