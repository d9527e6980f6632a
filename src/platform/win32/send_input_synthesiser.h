#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/keystroke_synthesiser.h"
#include "platform/paste_context.h"
#include "platform/win32/clipboard_keeper.h"

namespace mirla::win32 {

// Keys sent with SendInput, each event marked with the client's own marker. Text is typed as
// KEYEVENTF_UNICODE events with wVk 0, one UTF-16 unit per event (a character beyond the BMP as its two
// surrogates), so that it comes out the same whatever the keyboard layout; line ends and tabs are sent
// as the Enter and Tab keys, which is what applications act on. Nothing is sent to a foreground window
// of higher integrity than the client's (the system would drop it without a word), and a SendInput that
// takes fewer events than given counts as refused. The paste key is the foreground program's from the
// paste table (Ctrl+V unless a row says otherwise; "type" types the text last put on the clipboard), and
// once a paste has had time to be served the keeper puts the user's clipboard back. Used by one thread
// at a time.
class SendInputSynthesiser : public KeystrokeSynthesiser {
  public:
    SendInputSynthesiser(std::shared_ptr<const PasteContext> paste, std::shared_ptr<ClipboardKeeper> keeper)
        : paste_(std::move(paste)), keeper_(std::move(keeper)) {}
    KeysOutcome paste_shortcut() override;
    KeysOutcome type_text(const std::string& utf8) override;

  private:
    std::shared_ptr<const PasteContext> paste_;
    std::shared_ptr<ClipboardKeeper> keeper_;
};

// The names a program is known by in the paste table: its executable's file name ("Code.exe") and that
// name without ".exe", so that a row may name either.
std::vector<std::string> paste_table_names(const std::string& executable);

}  // namespace mirla::win32
