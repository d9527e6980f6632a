#pragma once
#include <array>

namespace mirla {

struct MenuChoice {
    const char* label;
    const char* value;
};

// The submenu "Talen": label and language code.
inline constexpr std::array<MenuChoice, 3> LANGS{{
    {"Automatisch (NL/EN)", "auto"},
    {"Nederlands", "nl"},
    {"Engels", "en"},
}};

// The submenu "Opnametoets": label and hotkey value.
inline constexpr std::array<MenuChoice, 4> HOTKEYS{{
    {"Ctrl + Shift", "ctrl+shift"},
    {"Ctrl", "ctrl"},
    {"Ctrl + Alt", "ctrl+alt"},
    {"Shift + Alt", "shift+alt"},
}};

}  // namespace mirla
