/*
 * Sends key presses and releases to the X server through a hardware keyboard device instead of
 * XTest's own. The constructor opens a display connection, looks up the device and opens it; if
 * either step fails the device stays null, and every send then returns early.
 */
#include "support/desktop/physical_keyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <cstring>

namespace mirla::test {

struct PhysicalKeyboard::Connection {
    Display* display = XOpenDisplay(nullptr);
    XDevice* device = nullptr;
    ~Connection() {
        // The device goes first, because closing it needs the display connection that is still
        // open.
        if (device) XCloseDevice(display, device);
        if (display) XCloseDisplay(display);
    }
};

namespace {

// The first keyboard that is a slave of the core keyboard and not XTest's (Xvfb's "Xvfb keyboard").
int hardware_keyboard_id(Display* display) {
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    int id = -1;
    // Stops at the first match; with none, `id` stays -1 and the constructor opens no device.
    for (int i = 0; i < count && id < 0; ++i) {
        if (devices[i].use == XISlaveKeyboard && !std::strstr(devices[i].name, "XTEST"))
            id = devices[i].deviceid;
    }
    if (devices) XIFreeDeviceInfo(devices);
    return id;
}

}  // namespace

PhysicalKeyboard::PhysicalKeyboard() : connection_(std::make_unique<Connection>()) {
    if (!connection_->display) return;
    const int id = hardware_keyboard_id(connection_->display);
    if (id >= 0) connection_->device = XOpenDevice(connection_->display, static_cast<XID>(id));
}

PhysicalKeyboard::~PhysicalKeyboard() = default;

bool PhysicalKeyboard::usable() const { return connection_->device != nullptr; }

void PhysicalKeyboard::press(const std::string& keysym_name) { send(keysym_name, true); }
void PhysicalKeyboard::release(const std::string& keysym_name) { send(keysym_name, false); }

void PhysicalKeyboard::send(const std::string& keysym_name, bool pressed) {
    if (!usable()) return;
    Display* display = connection_->display;
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym_name.c_str()));
    XTestFakeDeviceKeyEvent(display, connection_->device, code, pressed ? True : False, nullptr, 0,
                            CurrentTime);
    // Waits until the server has handled the key event, so a press and a later release arrive in
    // order and are not left in Xlib's buffer.
    XSync(display, False);
}

}  // namespace mirla::test
