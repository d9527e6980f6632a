/*
 * Runs a message-only window on a thread of its own. The constructor blocks until that thread has
 * stored the window or failed, so `window_` is settled before anyone reads it. The destructor
 * posts a close and joins.
 */
#include "platform/win32/clipboard_owner.h"

#include <string>

#include "core/log.h"
#include "platform/win32/win_error.h"

namespace mirla::win32 {
namespace {

constexpr const wchar_t* kWindowClass = L"MirlaClipboardOwner";

// The destructor's WM_CLOSE goes to DefWindowProcW, which destroys the window; WM_DESTROY then
// posts the quit that ends the loop in `run`.
LRESULT CALLBACK owner_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

struct EventDeleter {
    void operator()(HANDLE event) const { CloseHandle(event); }
};

}  // namespace

ClipboardOwner::ClipboardOwner() {
    std::unique_ptr<void, EventDeleter> ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ready) {
        log_line("[!] klembord: geen venster: " + error_text(GetLastError()));
        return;
    }
    thread_ = std::thread([this, event = ready.get()] { run(event); });
    WaitForSingleObject(ready.get(), INFINITE);
}

ClipboardOwner::~ClipboardOwner() {
    // Posted, because only the thread that created a window can destroy it.
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
}

void ClipboardOwner::run(HANDLE ready) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = owner_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kWindowClass;
    // A second desktop object finds the class already registered, which is as good.
    RegisterClassExW(&window_class);
    HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  window_class.hInstance, nullptr);
    if (!window) log_line("[!] klembord: geen venster: " + error_text(GetLastError()));
    window_ = window;
    // Signalled after a failure too, or the constructor would wait forever.
    SetEvent(ready);
    if (!window) return;
    MSG message;
    // Zero means WM_QUIT and -1 an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace mirla::win32
