#pragma once
#include <X11/Xlib.h>

#include <memory>

namespace mirla {

struct XDisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
// One connection to the X server, closed when it goes out of scope. Each thread keeps its own.
using XDisplay = std::unique_ptr<Display, XDisplayCloser>;

// Opens a connection to $DISPLAY; null when there is none (the reason is logged). Protocol errors on
// any connection of this backend are recorded per thread instead of ending the process.
XDisplay open_x_display();

// Round-trips to the server and tells whether a protocol error was reported for this thread since the
// last call.
bool x_error_since_last_check(Display* display);

}  // namespace mirla
