#pragma once
#include <memory>

#include "platform/keystroke_synthesiser.h"
#include "platform/paste_context.h"
#include "platform/x11/own_key_ledger.h"
#include "platform/x11/x_display.h"

namespace mirla {

// Keys sent with XTest on a connection of its own. Characters that the keyboard map has are typed with
// their own key (and Shift where the character sits on the shifted level); the others are typed through
// spare keycodes that are mapped to them for the time of the typing. Every event is announced to
// `ledger` first, so the client's listeners skip it. The paste key is the one the focused application
// answers to (see PasteMethod); where it has none, the text last put on the clipboard is typed. A paste
// returns once the application has fetched the text, or after half a second: the UI thread serves the
// fetch, so pastes are sent from another thread. Used by one thread at a time.
class XTestSynthesiser : public KeystrokeSynthesiser {
  public:
    // A null `display` gives a synthesiser that sends nothing.
    XTestSynthesiser(XDisplay display, std::shared_ptr<OwnKeyLedger> ledger,
                     std::shared_ptr<const PasteContext> paste);
    KeysOutcome paste_shortcut() override;
    KeysOutcome type_text(const std::string& utf8) override;

  private:
    void send(unsigned keycode, bool pressed);
    void tap(unsigned keycode, bool with_shift);
    void release_held_modifiers();

    XDisplay display_;
    std::shared_ptr<OwnKeyLedger> ledger_;
    std::shared_ptr<const PasteContext> paste_;
};

}  // namespace mirla
