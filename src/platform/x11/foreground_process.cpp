#include "platform/x11/foreground_process.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <filesystem>
#include <optional>
#include <system_error>

namespace mirla {

std::optional<unsigned long> property_value(Display* display, Window window, const char* name, Atom type) {
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None) return std::nullopt;
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, atom, 0, 1, False, type, &actual_type, &format,
                                          &count, &remaining, &data);
    std::optional<unsigned long> value;
    if (status == Success && actual_type == type && format == 32 && count == 1 && data) {
        value = *reinterpret_cast<unsigned long*>(data);  // Xlib hands 32-bit items over as longs
    }
    if (data) XFree(data);
    return value;
}

Window focused_window(Display* display) {
    const Window root = DefaultRootWindow(display);
    if (auto active = property_value(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW); active && *active) {
        return *active;
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == PointerRoot) {
        // The focus follows the pointer: the top-level window under it has it.
        Window root_return = None, child = None;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(display, root, &root_return, &child, &x, &y, &wx, &wy, &mask);
        focus = child;
    }
    return focus == root ? None : focus;
}

namespace {

std::optional<long> wm_pid(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    // The focus may rest on a child of the application's top-level window, which carries the pid.
    while (window != None && window != root) {
        if (auto pid = property_value(display, window, "_NET_WM_PID", XA_CARDINAL); pid && *pid) {
            return static_cast<long>(*pid);
        }
        Window root_return = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root_return, &parent, &children, &count)) return std::nullopt;
        if (children) XFree(children);
        window = parent;
    }
    return std::nullopt;
}

std::optional<long> client_pid(Display* display, Window window) {
    int event = 0, error = 0;
    if (!XResQueryExtension(display, &event, &error)) return std::nullopt;
    XResClientIdSpec query{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &query, &count, &values) != Success) return std::nullopt;
    std::optional<long> pid;
    for (long i = 0; i < count; ++i) {
        if (const pid_t p = XResGetClientPid(&values[i]); p > 0) pid = p;
    }
    XResClientIdsDestroy(count, values);
    return pid;
}

// The WM_CLASS instance and class of the window or of the nearest ancestor that has one (the focus may
// rest on a child window, as xterm's does).
std::vector<std::string> window_class(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    while (window != None && window != root) {
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            std::vector<std::string> names{hint.res_name ? hint.res_name : "",
                                           hint.res_class ? hint.res_class : ""};
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            return names;
        }
        Window root_return = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root_return, &parent, &children, &count)) break;
        if (children) XFree(children);
        window = parent;
    }
    return {};
}

std::optional<long> window_pid(Display* display, Window window) {
    std::optional<long> pid = wm_pid(display, window);
    return pid ? pid : client_pid(display, window);
}

}  // namespace

std::string executable_name_of(long pid) {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) return {};
    std::string name = exe.filename().string();
    // The kernel marks an executable that was replaced or removed since the process started.
    constexpr std::string_view kDeleted = " (deleted)";
    if (name.ends_with(kDeleted)) name.erase(name.size() - kDeleted.size());
    return name;
}

std::string foreground_process_name(Display* display) {
    const Window window = focused_window(display);
    if (window == None) return {};
    const std::optional<long> pid = window_pid(display, window);
    x_error_since_last_check(display);  // a window gone meanwhile only means "cannot be told"
    return pid ? executable_name_of(*pid) : std::string{};
}

std::vector<std::string> foreground_app_names(Display* display) {
    const Window window = focused_window(display);
    if (window == None) return {};
    std::vector<std::string> names = window_class(display, window);
    if (const std::optional<long> pid = window_pid(display, window))
        names.push_back(executable_name_of(*pid));
    x_error_since_last_check(display);
    return names;
}

}  // namespace mirla
