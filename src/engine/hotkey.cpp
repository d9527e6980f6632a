/*
 * Turns a hotkey text into the modifier families it needs, prints such a set back, and sorts
 * single keys into modifier families and caret-moving keys. Parsing and printing both walk the
 * FAMILIES table, so they share one spelling, and the table's order is the order of the printed
 * text.
 */
#include "engine/hotkey.h"

#include <string_view>

namespace mirla {
namespace {

constexpr struct {
    Mod mod;
    std::string_view name;
} FAMILIES[] = {{Mod::ctrl, "ctrl"}, {Mod::shift, "shift"}, {Mod::alt, "alt"}};

}  // namespace

std::string ModSet::text() const {
    std::string out;
    for (const auto& f : FAMILIES) {
        if (!has(f.mod)) continue;
        if (!out.empty()) out += '+';
        out += f.name;
    }
    return out;
}

ModSet required_mods(const std::string& hotkey) {
    ModSet result;
    std::string_view rest = hotkey;
    while (true) {
        const auto plus = rest.find('+');
        // At the last piece `plus` is npos, and substr then takes the whole remainder, so that
        // piece is matched before the loop ends.
        const std::string_view piece = rest.substr(0, plus);
        for (const auto& f : FAMILIES)
            if (piece == f.name) result.add(f.mod);
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }
    // "ctrl+shift+x" gives ctrl and shift, as x matches no family; "f9" matches nothing and
    // becomes ctrl, so the result is never empty.
    return result.empty() ? ModSet{Mod::ctrl} : result;
}

std::optional<Mod> mod_name(KeyId key) {
    switch (key) {
        case KeyId::LeftCtrl:
        case KeyId::RightCtrl:
            return Mod::ctrl;
        case KeyId::LeftShift:
        case KeyId::RightShift:
            return Mod::shift;
        case KeyId::LeftAlt:
        case KeyId::RightAlt:
        case KeyId::AltGr:
            return Mod::alt;
        default:
            return std::nullopt;
    }
}

bool is_move_key(KeyId key) {
    switch (key) {
        case KeyId::Enter:
        case KeyId::Tab:
        case KeyId::Esc:
        case KeyId::Up:
        case KeyId::Down:
        case KeyId::Left:
        case KeyId::Right:
        case KeyId::Home:
        case KeyId::End:
        case KeyId::PageUp:
        case KeyId::PageDown:
        case KeyId::Backspace:
        case KeyId::Delete:
            return true;
        default:
            return false;
    }
}

}  // namespace mirla
