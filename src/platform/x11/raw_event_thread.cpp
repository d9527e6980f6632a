/*
 * Opens an X connection, selects raw events on it and hands it to a thread that passes each event
 * to one handler. start checks the display, the extension, the selection and the eventfd before
 * the thread exists, so a null return leaves nothing running. From then on the thread alternates
 * between draining Xlib's queue and sleeping in poll, until the eventfd is written or the
 * connection breaks.
 */
#include "platform/x11/raw_event_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "core/log.h"

namespace mirla {
namespace {

bool has_xinput_2_2(Display* display, int& opcode) {
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return false;
    int major = 2, minor = 2;
    // The call overwrites major and minor with what the server supports: 2.0 fails here, 2.2 and
    // 3.0 pass.
    return XIQueryVersion(display, &major, &minor) == Success && (major > 2 || minor >= 2);
}

bool select_raw_events(Display* display, std::initializer_list<int> types) {
    std::vector<unsigned char> mask(XIMaskLen(XI_LASTEVENT), 0);
    for (int type : types) XISetMask(mask.data(), type);
    XIEventMask event_mask{XIAllMasterDevices, static_cast<int>(mask.size()), mask.data()};
    XISelectEvents(display, DefaultRootWindow(display), &event_mask, 1);
    return !x_error_since_last_check(display);
}

}  // namespace

std::unique_ptr<RawEventThread> RawEventThread::start(std::initializer_list<int> raw_event_types,
                                                      const HandlerFactory& make_handler) {
    XDisplay display = open_x_display();
    if (!display) return nullptr;
    int opcode = 0;
    if (!has_xinput_2_2(display.get(), opcode)) {
        log_line("[!] X11: geen XInput 2.2, geen globale toetsen of muisknoppen");
        return nullptr;
    }
    if (!select_raw_events(display.get(), raw_event_types)) {
        log_line("[!] X11: ruwe XInput-gebeurtenissen geweigerd");
        return nullptr;
    }
    Handler handler = make_handler(display.get());
    WakeFd wake_fd(eventfd(0, EFD_CLOEXEC));
    if (wake_fd.get() < 0) {
        log_line("[!] X11: geen eventfd voor de luisteraar");
        return nullptr;
    }
    return std::unique_ptr<RawEventThread>(
        new RawEventThread(std::move(display), opcode, std::move(wake_fd), std::move(handler)));
}

RawEventThread::WakeFd::~WakeFd() {
    if (fd_ >= 0) close(fd_);
}

RawEventThread::RawEventThread(XDisplay display, int xi_opcode, WakeFd wake_fd, Handler handler)
    : display_(std::move(display)),
      xi_opcode_(xi_opcode),
      wake_fd_(std::move(wake_fd)),
      handler_(std::move(handler)) {
    // Started in the body, once the members that run uses are initialised.
    thread_ = std::thread([this] { run(); });
}

RawEventThread::~RawEventThread() {
    const std::uint64_t one = 1;
    // The eventfd stays readable until it is read, and run never reads it, so a wake sent before
    // poll begins still ends the thread.
    if (write(wake_fd_.get(), &one, sizeof one) != sizeof one) log_line("[!] X11: luisteraar niet te wekken");
    thread_.join();
}

void RawEventThread::run() {
    Display* display = display_.get();
    for (;;) {
        // Drained before each poll, because Xlib may already have read events into its own queue,
        // where the socket no longer shows them.
        dispatch_pending();
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
        // After a signal (EINTR) both revents are still zero, so the loop simply goes round again.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            log_line("[!] X11: verbinding van de luisteraar verbroken");
            break;
        }
    }
}

void RawEventThread::dispatch_pending() {
    Display* display = display_.get();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie& cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != xi_opcode_) continue;
        if (!XGetEventData(display, &cookie)) continue;
        // An exception leaving the thread's function would end the process; caught here, it costs
        // one event and the cookie's data is still freed.
        try {
            handler_(display, *static_cast<const XIRawEvent*>(cookie.data));
        } catch (const std::exception& e) {
            log_line(std::string("[!] X11: luisteraar: ") + e.what());
        } catch (...) {
            log_line("[!] X11: luisteraar: onbekende fout");
        }
        XFreeEventData(display, &cookie);
    }
}

}  // namespace mirla
