/*
 * Waits by pumping messages, injects keys through SendInput and makes a focused edit window to
 * receive them. Windows hands a window's messages to the thread that made it, so the window and
 * the waits belong on one thread. The constructor itself pumps once for that reason.
 */
#include "win_test_support.h"

#include <thread>

namespace mirla::test {

using namespace std::chrono_literals;

bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Asked before the deadline is looked at, so even a zero timeout pumps and checks once.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
}

void inject_key(WORD vk, bool pressed, ULONG_PTR extra_info, WORD scan_code, bool extended, DWORD time) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = scan_code;
    input.ki.dwFlags = (pressed ? 0 : KEYEVENTF_KEYUP) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
    input.ki.dwExtraInfo = extra_info;
    input.ki.time = time;
    SendInput(1, &input, sizeof input);
}

EditWindow::EditWindow(bool multiline) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    frame_ = CreateWindowExW(0, L"STATIC", L"Mirla test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 120,
                             nullptr, nullptr, instance, nullptr);
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | (multiline ? ES_MULTILINE : 0);
    edit_ = CreateWindowExW(0, L"EDIT", L"", style, 10, 10, 360, 60, frame_, nullptr, instance, nullptr);
    SetForegroundWindow(frame_);
    SetFocus(edit_);
    // A condition that never holds makes this a plain 50 ms of pumping, in which activation and
    // focus settle.
    pump_until([] { return false; }, 50ms);
}

EditWindow::~EditWindow() {
    // This destroys the child edit control too.
    if (frame_) DestroyWindow(frame_);
}

std::wstring EditWindow::text() const {
    std::wstring buffer(4096, L'\0');
    const auto length =
        SendMessageW(edit_, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    // The returned length leaves out the terminator; longer text is cut at 4095 characters.
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

}  // namespace mirla::test
