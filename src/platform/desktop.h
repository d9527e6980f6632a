#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/common/paste_method.h"
#include "platform/input_listener.h"
#include "platform/keystroke_synthesiser.h"

namespace mirla {

// A window of any application, as the platform names it (an X11 window, an HWND); it may be gone by the
// time it is used.
using WindowRef = std::uint64_t;

// Everything the product needs from the desktop, from one backend. The real backend comes from
// make_desktop(); tests install a fake.
class Desktop {
  public:
    virtual ~Desktop() = default;

    // Starts the global keyboard listener; `callback` runs on the listener's own thread for every key
    // press and release of the whole desktop, except keys this client synthesised. Null when the
    // platform refuses (the reason is logged).
    virtual std::unique_ptr<InputListener> start_keyboard_listener(KeyCallback callback) = 0;
    // Same for mouse-button presses and releases, on a thread of its own.
    virtual std::unique_ptr<InputListener> start_mouse_listener(MouseCallback callback) = 0;

    virtual std::unique_ptr<KeystrokeSynthesiser> make_synthesiser() = 0;

    // Puts `utf8` on the clipboard as text; false when the clipboard could not be had in time. Safe from
    // any thread. Never fails.
    virtual bool set_clipboard(const std::string& utf8) = 0;

    // Puts `utf8` on the clipboard to stay: a content that a paste with restore_clipboard would bring
    // back does not come back over it. False when the clipboard could not be had in time. Safe from any
    // thread. Never fails.
    virtual bool keep_on_clipboard(const std::string& utf8) = 0;

    // How pastes are delivered from now on: the user's rows of paste methods per application, and whether
    // the clipboard is put back afterwards. A backend whose one paste key works everywhere and that keeps
    // no clipboard copy leaves this as it is. Call before the first paste.
    virtual void use_paste_options(const PasteOptions& options) { (void)options; }

    // The executable file name of the foreground application ("notepad.exe", "kate"); empty when it cannot
    // be told. Never fails.
    virtual std::string active_process_name() = 0;

    // The window that has the keyboard focus now; none when no window has it or it cannot be told.
    // Never fails.
    virtual std::optional<WindowRef> focused_window() = 0;
    // Asks for the keyboard focus to go to `window` and waits up to `within` until it has it; false when
    // the window has gone or did not get the focus in time. Safe from any thread. Never fails.
    virtual bool give_focus(WindowRef window, std::chrono::milliseconds within) = 0;
};

// The backend chosen at build time (X11 on Linux, Win32 on Windows).
std::unique_ptr<Desktop> make_desktop();

}  // namespace mirla
