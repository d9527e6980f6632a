#pragma once
#include <windows.h>

#include <thread>

namespace mirla::win32 {

// A hidden message-only window of the client's own that owns the clipboard after each write: with a NULL
// owner, SetClipboardData can fail after EmptyClipboard. The window lives on a thread of its own that
// pumps its messages, because the system sends the owner WM_DESTROYCLIPBOARD when another application
// empties the clipboard, and a sender waits for that answer. Destroying the object destroys the window
// and joins the thread.
class ClipboardOwner {
  public:
    ClipboardOwner();
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    // Null when the window could not be created (logged).
    HWND window() const { return window_; }

  private:
    void run(HANDLE ready);

    HWND window_ = nullptr;
    std::thread thread_;
};

}  // namespace mirla::win32
