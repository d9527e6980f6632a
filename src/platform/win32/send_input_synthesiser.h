#pragma once
#include "platform/keystroke_synthesiser.h"

namespace mirla::win32 {

// Keys sent with SendInput, each event marked with the client's own marker. Text is typed as
// KEYEVENTF_UNICODE events with wVk 0, one UTF-16 unit per event (a character beyond the BMP as its two
// surrogates), so that it comes out the same whatever the keyboard layout; line ends and tabs are sent
// as the Enter and Tab keys, which is what applications act on. Nothing is sent to a foreground window
// of higher integrity than the client's (the system would drop it without a word), and a SendInput that
// takes fewer events than given counts as refused. Used by one thread at a time.
class SendInputSynthesiser : public KeystrokeSynthesiser {
  public:
    KeysOutcome paste_shortcut() override;
    KeysOutcome type_text(const std::string& utf8) override;
};

}  // namespace mirla::win32
