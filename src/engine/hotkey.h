#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/input_listener.h"

namespace mirla {

// A modifier family: either Ctrl key counts as ctrl, either Shift as shift, Alt and AltGr as alt.
enum class Mod : std::uint8_t { ctrl = 1, shift = 2, alt = 4 };

// A selection of modifier families, small enough to live in one atomic.
class ModSet {
  public:
    constexpr ModSet() = default;
    constexpr ModSet(std::initializer_list<Mod> mods) {
        for (Mod m : mods) bits_ |= static_cast<std::uint8_t>(m);
    }
    constexpr bool has(Mod m) const { return (bits_ & static_cast<std::uint8_t>(m)) != 0; }
    constexpr void add(Mod m) { bits_ |= static_cast<std::uint8_t>(m); }
    constexpr void remove(Mod m) { bits_ &= static_cast<std::uint8_t>(~static_cast<std::uint8_t>(m)); }
    constexpr bool empty() const { return bits_ == 0; }
    // Every family of `other` is in this set.
    constexpr bool covers(ModSet other) const { return (bits_ & other.bits_) == other.bits_; }
    constexpr bool operator==(const ModSet&) const = default;
    // "ctrl+shift" style, in the fixed order ctrl, shift, alt; for messages and test output.
    std::string text() const;

  private:
    std::uint8_t bits_ = 0;
};

// The families a hotkey text needs: each of ctrl, shift, alt that equals one of the pieces between "+"
// signs (pieces are not trimmed); ctrl alone when none does. Never fails.
ModSet required_mods(const std::string& hotkey);

// The family of a key, none for character keys and every other key.
std::optional<Mod> mod_name(KeyId key);

// Enter, Tab, Esc, the arrows, Home, End, Page Up, Page Down, Backspace and Delete: keys after which the
// caret may stand somewhere else.
bool is_move_key(KeyId key);

}  // namespace mirla
