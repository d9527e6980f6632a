/*
 * Records key and clipboard events of an X display and turns that record into answer times. The
 * constructor selects the events and then starts a thread; from there until the destructor joins
 * it, that thread alone uses the X connection and appends to the list of moments. Readers get
 * copies taken under the mutex, and the measuring function at the end works on such a list without
 * a display.
 */
#include "x_event_watch.h"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace mirla::bench {
namespace {

// X server time is 32-bit milliseconds that wrap after 49 days; the difference wraps with it.
double ms_between(std::uint32_t earlier, std::uint32_t later) { return static_cast<double>(later - earlier); }

// Raw events selected on the root window arrive whichever window has the focus. The mask starts
// all zero, so nothing but the two bits set here is asked for.
void select_raw_keys(Display* display) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
}

}  // namespace

XEventWatch::XEventWatch(const std::string& display_name) {
    display_ = XOpenDisplay(display_name.c_str());
    if (!display_) throw std::runtime_error("the display " + display_name + " could not be opened");
    int event = 0, error = 0, major = 2, minor = 2;
    // The version goes in as 2.2 and comes back as the server's: 2.0 and 2.1 are refused.
    if (!XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event, &error) ||
        XIQueryVersion(display_, &major, &minor) != Success || (major == 2 && minor < 2)) {
        // No destructor runs for a constructor that throws, so the display is closed by hand here
        // and in the checks below.
        XCloseDisplay(display_);
        throw std::runtime_error("the display has no XInput 2.2 (raw key events)");
    }
    if (!XFixesQueryExtension(display_, &xfixes_event_base_, &error)) {
        XCloseDisplay(display_);
        throw std::runtime_error("the display has no XFixes (clipboard owner events)");
    }
    select_raw_keys(display_);
    XFixesSelectSelectionInput(display_, DefaultRootWindow(display_),
                               XInternAtom(display_, "CLIPBOARD", False), XFixesSetSelectionOwnerNotifyMask);
    // A keysym without a key on this display gives keycode 0 and is left out. The list is complete
    // before the thread starts and stays unchanged, so reading it needs no mutex.
    for (const KeySym sym : {XK_Control_L, XK_Control_R, XK_Shift_L, XK_Shift_R})
        if (const KeyCode code = XKeysymToKeycode(display_, sym)) hotkey_keycodes_.push_back(code);
    // Waits until the server has handled both selections, so that keys pressed once the
    // constructor has returned are reported.
    XSync(display_, False);
    if (pipe(wake_pipe_) != 0) {
        XCloseDisplay(display_);
        throw std::runtime_error("no pipe to stop the X event watch with");
    }
    thread_ = std::thread([this] { watch(); });
}

XEventWatch::~XEventWatch() {
    // The flag goes up before the byte is written, so the thread that the byte wakes from its
    // endless poll finds it set. Pipe and display stay open until the join, because the thread
    // uses them until then.
    stopping_ = true;
    const char wake = 1;
    (void)!write(wake_pipe_[1], &wake, 1);
    thread_.join();
    close(wake_pipe_[0]);
    close(wake_pipe_[1]);
    XCloseDisplay(display_);
}

std::size_t XEventWatch::seen() const {
    std::lock_guard lock(mutex_);
    return moments_.size();
}

std::vector<XMoment> XEventWatch::since(std::size_t first) const {
    std::lock_guard lock(mutex_);
    // A `first` beyond the end gives an empty list. With 5 from seen() and 8 moments now, the last
    // 3 are copied.
    return {moments_.begin() + static_cast<std::ptrdiff_t>(std::min(first, moments_.size())), moments_.end()};
}

void XEventWatch::watch() {
    while (!stopping_) {
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        // Empties Xlib's own queue before the next poll: events already read from the socket no
        // longer make it readable, so poll would sleep on them.
        while (!stopping_ && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            std::optional<XMoment> moment;
            if (event.type == xfixes_event_base_ + XFixesSelectionNotify) {
                const auto& owner = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
                // A cleared clipboard is the client giving the user's own content back, not a dictation.
                if (owner.owner != None)
                    moment = XMoment{XMoment::Kind::clipboard_taken,
                                     static_cast<std::uint32_t>(owner.timestamp), 0};
            } else if (event.xcookie.type == GenericEvent && event.xcookie.extension == xi_opcode_ &&
                       XGetEventData(display_, &event.xcookie)) {
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                if (raw->evtype == XI_RawKeyPress || raw->evtype == XI_RawKeyRelease)
                    moment = XMoment{
                        raw->evtype == XI_RawKeyPress ? XMoment::Kind::key_press : XMoment::Kind::key_release,
                        static_cast<std::uint32_t>(raw->time), static_cast<unsigned>(raw->detail)};
                // The cookie's data is gone after this call, so the moment has copied its values
                // first.
                XFreeEventData(display_, &event.xcookie);
            }
            if (moment) {
                std::lock_guard lock(mutex_);
                moments_.push_back(*moment);
            }
        }
    }
}

std::optional<ReleaseAnswer> release_answer(const std::vector<XMoment>& moments,
                                            const std::vector<unsigned>& hotkey_keycodes) {
    const auto released = std::find_if(moments.begin(), moments.end(), [&](const XMoment& m) {
        return m.kind == XMoment::Kind::key_release &&
               std::find(hotkey_keycodes.begin(), hotkey_keycodes.end(), m.keycode) != hotkey_keycodes.end();
    });
    if (released == moments.end()) return std::nullopt;
    // Each search starts where the previous one stopped, so a clipboard change or key press from
    // before the release cannot count.
    const auto taken = std::find_if(
        released, moments.end(), [](const XMoment& m) { return m.kind == XMoment::Kind::clipboard_taken; });
    if (taken == moments.end()) return std::nullopt;
    const auto pasted = std::find_if(taken, moments.end(),
                                     [](const XMoment& m) { return m.kind == XMoment::Kind::key_press; });
    if (pasted == moments.end()) return std::nullopt;
    // Both times run from the release: release at 1000, clipboard at 1180 and key at 1195 give 180
    // and 195.
    return ReleaseAnswer{ms_between(released->server_ms, taken->server_ms),
                         ms_between(released->server_ms, pasted->server_ms)};
}

}  // namespace mirla::bench
