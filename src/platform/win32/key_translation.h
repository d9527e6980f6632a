#pragma once
#include <windows.h>

#include <optional>
#include <vector>

#include "platform/input_listener.h"

namespace mirla::win32 {

// The key identity of a virtual key as a low-level keyboard hook reports it. Generic codes (VK_CONTROL,
// VK_SHIFT, VK_MENU, as some injectors send them) are told left from right by the extended flag and the
// scan code.
KeyId key_id_from_virtual_key(DWORD vk, DWORD scan_code, bool extended);

struct TranslatedKey {
    KeyId key;
    bool pressed;
    bool operator==(const TranslatedKey&) const = default;
};

// Turns the hook's key events into key identities, one event at a time and in order, so that AltGr is
// one key of the alt family, as on X11, and characters typed with AltGr never hold the ctrl family.
// A local keyboard reports AltGr as a left Ctrl with scan code 0x21D (which no physical key has)
// followed by right Alt. A remote-desktop session sends a plain left Ctrl instead, followed by right
// Alt at the same event time; a left Ctrl press is therefore held back until the next event (or
// flush()) shows whether right Alt follows it at its time.
class KeyTranslator {
  public:
    // The keys that the event gives, in order: none (the Ctrl that comes with AltGr), the event's key,
    // or a held-back left Ctrl press before it. `time` is the event's own time stamp.
    std::vector<TranslatedKey> translate(DWORD vk, DWORD scan_code, bool extended, bool pressed, DWORD time);
    // The held-back left Ctrl press, once no right Alt came with it; none when nothing is held back.
    std::optional<TranslatedKey> flush();
    bool holding_back() const { return ctrl_held_back_; }

  private:
    bool altgr_ctrl_seen_ = false;
    bool altgr_down_ = false;
    bool ctrl_held_back_ = false;
    DWORD ctrl_time_ = 0;
    // A plain left Ctrl that turned out to be AltGr's: its repeats and its release are no key either.
    bool paired_ctrl_down_ = false;
};

}  // namespace mirla::win32
