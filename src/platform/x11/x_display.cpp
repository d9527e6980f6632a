#include "platform/x11/x_display.h"

#include <mutex>

#include "core/log.h"

namespace mirla {
namespace {

// Xlib's default handler exits the process on the first protocol error, which a window that vanishes
// between two requests causes routinely. Errors are delivered on the thread whose connection received
// them, and every connection here is used by one thread, so a thread-local flag is enough.
thread_local bool x_error_seen = false;

int record_x_error(Display*, XErrorEvent*) {
    x_error_seen = true;
    return 0;
}

void prepare_xlib() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(record_x_error);
    });
}

}  // namespace

XDisplay open_x_display() {
    prepare_xlib();
    XDisplay display(XOpenDisplay(nullptr));
    if (!display) log_line(std::string("[!] X11: geen verbinding met display ") + XDisplayName(nullptr));
    return display;
}

bool x_error_since_last_check(Display* display) {
    XSync(display, False);
    const bool seen = x_error_seen;
    x_error_seen = false;
    return seen;
}

}  // namespace mirla
