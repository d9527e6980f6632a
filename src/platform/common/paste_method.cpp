/*
 * Reads a paste method from text and picks the method for an application from its names. The
 * user's rows and the built-in ones go through the same lookup, which lower-cases the names but
 * not the table's keys, so a key with a capital in it never matches. Ctrl+V is the answer only
 * when neither table has a row.
 */
#include "platform/common/paste_method.h"

#include <algorithm>
#include <cctype>

namespace mirla {
namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // The lambda takes an unsigned char because std::tolower is undefined for the negative values
    // that bytes above 127 have where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Names as their windows' WM_CLASS and their executables give them, lower-cased.
const PasteTable& built_in_rows() {
    // Built once, on the first call, which the language makes safe between threads; after that the
    // table is only read.
    static const PasteTable rows = [] {
        PasteTable t;
        for (const char* name : {"gnome-terminal",
                                 "gnome-terminal-server",
                                 "mate-terminal",
                                 "lxterminal",
                                 "sakura",
                                 "guake",
                                 "tilda",
                                 "roxterm",
                                 "kgx",
                                 "ptyxis",
                                 "konsole",
                                 "xfce4-terminal",
                                 "tilix",
                                 "terminator",
                                 "alacritty",
                                 "kitty",
                                 "org.wezfurlong.wezterm",
                                 "wezterm",
                                 "wezterm-gui",
                                 "foot",
                                 "footclient",
                                 "qterminal"}) {
            t[name] = PasteMethod::ctrl_shift_v;
        }
        for (const char* name : {"xterm", "uxterm", "urxvt", "rxvt", "urxvtd", "st", "st-256color"}) {
            t[name] = PasteMethod::shift_insert;
        }
        for (const char* name : {"vim", "gvim", "xedit"}) t[name] = PasteMethod::type;
        return t;
    }();
    return rows;
}

std::optional<PasteMethod> lookup(const std::vector<std::string>& names, const PasteTable& rows) {
    // The order of the names decides within one table: the first that has a row wins, and later
    // names are not looked at.
    for (const std::string& name : names) {
        if (name.empty()) continue;
        if (const auto it = rows.find(ascii_lower(name)); it != rows.end()) return it->second;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PasteMethod> parse_paste_method(std::string_view text) {
    std::string t = ascii_lower(text);
    // Removes spaces inside the text as well, so "Ctrl + Shift + V" becomes "ctrl+shift+v"; a tab
    // stays and makes the text unknown.
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    if (t == "ctrl+v") return PasteMethod::ctrl_v;
    if (t == "ctrl+shift+v") return PasteMethod::ctrl_shift_v;
    if (t == "shift+insert") return PasteMethod::shift_insert;
    if (t == "type") return PasteMethod::type;
    return std::nullopt;
}

PasteMethod paste_method_for(const std::vector<std::string>& names, const PasteTable& user_rows) {
    // All names are tried on the user's rows first: for the names "xterm" and "mine" with a user
    // row for "mine" alone, that row wins over the built-in one for xterm.
    if (auto method = lookup(names, user_rows)) return *method;
    return lookup(names, built_in_rows()).value_or(PasteMethod::ctrl_v);
}

}  // namespace mirla
