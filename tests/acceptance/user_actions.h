#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "acceptance/desktop_session.h"
#include "acceptance/screen_reading.h"

namespace mirla::accept {

// Holds Ctrl+Shift for `hold` while the test microphone speaks, then lets go, as a user dictates. The
// pill is photographed once it shows the recording (as `recording_shot`, or as the last dictation's).
// False when the pill never showed a recording while the keys were down.
bool dictate(const DesktopSession& desktop, std::chrono::milliseconds hold,
             const std::string& recording_shot = {});

// The welcome dialog of a first start, "Welkom bij Mirla", once it shows with its button "Aan de slag";
// that button, or none when the dialog did not come within `timeout`.
std::optional<Accessible> wait_for_welcome(const DesktopSession& desktop, std::chrono::milliseconds timeout);

// Clicks the pill, or the tray icon, and waits until the menu is showing; the menu's items in menu
// order, or empty when it did not open.
std::vector<Accessible> open_menu_from_pill(DesktopSession& desktop);
std::vector<Accessible> open_menu_from_tray(DesktopSession& desktop);
std::vector<Accessible> open_menu_at(DesktopSession& desktop, int x, int y);
// Clicks the menu item named `name`; false when the menu does not show it.
bool choose_menu_item(const DesktopSession& desktop, const std::vector<Accessible>& items,
                      const std::string& name);
// Points at the submenu item `name` of the open menu `items` until its submenu shows, then moves within
// that submenu so that a screen reader hears it; the submenu's items in order, or empty when it did not open.
std::vector<Accessible> open_submenu(DesktopSession& desktop, const std::vector<Accessible>& items,
                                     const std::string& name);
// Reads the open menu whose items sit in `area` again, by moving the pointer over its last item.
std::vector<Accessible> reread_menu(DesktopSession& desktop, const Accessible& area);
// Whether a menu of the client is showing.
bool menu_showing(const DesktopSession& desktop);
// Closes the menu with Escape, as a user would.
void close_menu(const DesktopSession& desktop);

// The client as an accessible application and its menu items' names, for messages.
inline constexpr const char* CLIENT_APP = "Mirla";
std::string names_of(const std::vector<Accessible>& items);

}  // namespace mirla::accept
