#include "platform/ui_automation.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

namespace mirla {
namespace {

// libatspi ends the process (g_error) when it cannot reach the accessibility bus, so ask the session
// bus for that bus's address first, with a bound; D-Bus activation starts the bus launcher if needed.
bool accessibility_bus_answers() {
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    g_object_unref(session);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

bool probe_ui_automation() {
    if (!accessibility_bus_answers()) return false;
    // atspi_init returns 1 when it was already initialised, which counts as usable as well.
    if (atspi_init() < 0) return false;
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
