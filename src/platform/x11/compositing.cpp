#include "platform/compositing.h"

#include <QGuiApplication>
#include <string>

// After Qt's headers: Xlib's macros (Bool, Status, CursorShape) break them.
#include <X11/Xlib.h>

namespace mirla {

bool screen_composites() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return true;
    // A compositing manager announces itself by owning the selection _NET_WM_CM_S<screen> (EWMH); the
    // atom is asked for once per connection.
    static Display* asked_on = nullptr;
    static Atom selection = None;
    if (asked_on != display) {
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
        selection = XInternAtom(display, name.c_str(), False);
        asked_on = display;
    }
    return selection != None && XGetSelectionOwner(display, selection) != None;
}

}  // namespace mirla
