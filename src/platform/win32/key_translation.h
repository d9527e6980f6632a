#pragma once
#include <windows.h>

#include <optional>

#include "platform/input_listener.h"

namespace mirla::win32 {

// The key identity of a virtual key as a low-level keyboard hook reports it. Generic codes (VK_CONTROL,
// VK_SHIFT, VK_MENU, as some injectors send them) are told left from right by the extended flag and the
// scan code.
KeyId key_id_from_virtual_key(DWORD vk, DWORD scan_code, bool extended);

// Turns the hook's key events into key identities, one event at a time and in order. Windows reports a
// press of AltGr as a left Ctrl (scan code 0x21D, which no physical key has) followed by right Alt; that
// Ctrl is dropped and the right Alt reported as AltGr, so that AltGr is one key of the alt family, as
// on X11, and characters typed with AltGr never hold the ctrl family.
class KeyTranslator {
  public:
    // None for an event that is no key of its own (the Ctrl that comes with AltGr).
    std::optional<KeyId> translate(DWORD vk, DWORD scan_code, bool extended, bool pressed);

  private:
    bool altgr_ctrl_seen_ = false;
    bool altgr_down_ = false;
};

}  // namespace mirla::win32
