#pragma once
#include <string>

namespace mirla {

// Sends keys to whatever application has the keyboard focus. Keys sent here are marked as the client's
// own, so that the client's listeners never see them.
class KeystrokeSynthesiser {
public:
    virtual ~KeystrokeSynthesiser() = default;
    // The paste key of the focused application: Ctrl+V (pressed Ctrl, V, released in reverse), or the
    // key a backend knows that application to paste with. Never fails.
    virtual void paste_shortcut() = 0;
    // Types `utf8` character by character, as given (no modifier of its own). Never fails.
    virtual void type_text(const std::string& utf8) = 0;
};

}  // namespace mirla
