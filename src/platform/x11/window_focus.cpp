#include "platform/x11/window_focus.h"

#include <X11/Xatom.h>

#include <thread>

#include "platform/x11/foreground_process.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;

bool window_manager_runs(Display* display) {
    const auto check =
        property_value(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return check && *check;
}

// Whether the X input focus is on `window` or on one of its descendants (as xterm's rests on a child).
bool holds_focus(Display* display, Window window) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    const Window root = DefaultRootWindow(display);
    while (focus != None && focus != PointerRoot && focus != root) {
        if (focus == window) return true;
        Window root_return = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, focus, &root_return, &parent, &children, &count)) return false;
        if (children) XFree(children);
        focus = parent;
    }
    return false;
}

void ask_for_focus(Display* display, Window window, bool through_window_manager) {
    if (through_window_manager) {
        // Source 2 says a pager asks, on the user's behalf: a window manager's focus-stealing guard
        // (openbox's among them) lets that through where it may hold back an application's request.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
    XFlush(display);
}

}  // namespace

bool give_window_focus(Display* display, Window window, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    const bool through_window_manager = window_manager_runs(display);
    auto next_ask = std::chrono::steady_clock::now();
    for (;;) {
        if (holds_focus(display, window)) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        if (now >= next_ask) {
            x_error_since_last_check(display);  // a focus window that went while it was looked at
            ask_for_focus(display, window, through_window_manager);
            // A window that has gone (or cannot take the focus) answers the request with an error.
            if (x_error_since_last_check(display)) return false;
            next_ask = now + 250ms;
        }
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace mirla
