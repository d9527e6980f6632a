#pragma once
#include <functional>
#include <memory>

namespace mirla {

// The identity of a key as the engine sees it, whatever the platform's own codes are.
enum class KeyId {
    LeftCtrl,
    RightCtrl,
    LeftShift,
    RightShift,
    LeftAlt,
    RightAlt,
    AltGr,
    Enter,
    Tab,
    Esc,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Backspace,
    Delete,
    Character,  // a key that produces a character (letters, digits, punctuation, space)
    Other,      // every other key (function keys, Windows key, Caps Lock, ...)
};

enum class MouseButton { Left, Right, Middle, Other };

// A running global listener; events stop when it is destroyed.
class InputListener {
  public:
    virtual ~InputListener() = default;
};

using KeyCallback = std::function<void(KeyId key, bool pressed)>;
using MouseCallback = std::function<void(int x, int y, MouseButton button, bool pressed)>;

}  // namespace mirla
