#pragma once
#include <string>

namespace mirla {

// What became of keys sent to the focused application.
enum class KeysOutcome {
    delivered,
    // The focused window runs with higher rights than the client; the system drops synthetic keys sent
    // to it without an error, so none were sent.
    refused_elevated,
    // The system took none or only some of the keys.
    refused,
};

// Sends keys to whatever application has the keyboard focus. Keys sent here are marked as the client's
// own, so that the client's listeners never see them.
class KeystrokeSynthesiser {
  public:
    virtual ~KeystrokeSynthesiser() = default;
    // The paste key of the focused application: Ctrl+V (pressed Ctrl, V, released in reverse), or the
    // key a backend knows that application to paste with. Never fails.
    virtual KeysOutcome paste_shortcut() = 0;
    // Types `utf8` character by character, as given (no modifier of its own). Never fails.
    virtual KeysOutcome type_text(const std::string& utf8) = 0;
};

}  // namespace mirla
