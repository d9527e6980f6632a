#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirla {

// How a pasted text reaches the focused application. Ctrl+V is not universal on Linux: terminals give it
// to the program running in them, xterm-like terminals paste PRIMARY on Shift+Insert, and vim or an Xaw
// text widget has no key that pastes the clipboard at all, so those are typed.
enum class PasteMethod { ctrl_v, ctrl_shift_v, shift_insert, type };

// The user's own rows: an application name (lower-case) and its method.
using PasteTable = std::map<std::string, PasteMethod>;

struct PasteOptions {
    PasteTable per_app;
    // Put back what the clipboard held once the paste has been served, unless the user changed it.
    bool restore_clipboard = false;
};

// "ctrl+v", "ctrl+shift+v", "shift+insert" or "type", in any case and with spaces around; none otherwise.
std::optional<PasteMethod> parse_paste_method(std::string_view text);

// The method for an application known by `names` (its WM_CLASS instance and class, its executable name;
// empty names are ignored), compared without regard to case. A user's row for any of the names wins over
// the built-in rows; an application no row names gets Ctrl+V.
PasteMethod paste_method_for(const std::vector<std::string>& names, const PasteTable& user_rows);

}  // namespace mirla
