#include "platform/ui_automation.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace mirla {
namespace {

// libatspi ends the process (g_error) when it cannot reach the accessibility bus, and it trusts an
// address left on the X root window by an earlier session even when that bus is gone. So find the
// address first (AT_SPI_BUS_ADDRESS, else the session bus's org.a11y.Bus, whose D-Bus activation starts
// the bus launcher), prove that it answers, and hand exactly that address to libatspi.
std::string reachable_accessibility_bus() {
    std::string address;
    if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) {
        address = env;
    } else {
        GError* error = nullptr;
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!session) {
            g_clear_error(&error);
            return {};
        }
        GVariant* reply = g_dbus_connection_call_sync(
            session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
            G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
        g_object_unref(session);
        if (!reply) {
            g_clear_error(&error);
            return {};
        }
        const gchar* text = nullptr;
        g_variant_get(reply, "(&s)", &text);
        address = text ? text : "";
        g_variant_unref(reply);
    }
    if (address.empty()) return {};
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return {};
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return address;
}

// Initialises libatspi on the reachable bus, once per process; whether that worked. libatspi reads the
// address from the environment once, in atspi_init. Qt's own accessibility bridge, set up later with the
// application, stays silent when it finds the variable set (Qt 6.4), which would hide every window of the
// client from screen readers; so the variable lives only for the call. Changing the environment races with
// every other thread that reads it (getenv gives no lock against setenv), so this runs on the first probe
// only: main's, before the client starts any thread, and never on the focus watch that creates the client.
bool atspi_initialised_once() {
    static const bool initialised = [] {
        const std::string address = reachable_accessibility_bus();
        if (address.empty()) return false;
        const char* before = std::getenv("AT_SPI_BUS_ADDRESS");
        const std::optional<std::string> previous =
            before ? std::optional<std::string>(before) : std::nullopt;
        setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
        // atspi_init returns 1 when it was already initialised, which counts as usable as well.
        const int result = atspi_init();
        if (previous)
            setenv("AT_SPI_BUS_ADDRESS", previous->c_str(), 1);
        else
            unsetenv("AT_SPI_BUS_ADDRESS");
        return result >= 0;
    }();
    return initialised;
}

}  // namespace

bool probe_ui_automation() {
    if (!atspi_initialised_once()) return false;
    // A registry that does not answer would stall every later query for the default 15 s: ask with a
    // short bound here and let the focus watch set its own.
    atspi_set_timeout(2000, 2000);
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return false;
    GError* error = nullptr;
    atspi_accessible_get_child_count(desktop, &error);
    g_object_unref(desktop);
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
}

}  // namespace mirla
