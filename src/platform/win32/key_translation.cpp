/*
 * Maps virtual keys to key identities and folds the Ctrl and right Alt that Windows sends for
 * AltGr into one key. The mapping itself is stateless; KeyTranslator adds the memory of earlier
 * events, so it must see them in order. A held-back Ctrl press comes out once, through the next
 * translate() or through flush(), whichever is first.
 */
#include "platform/win32/key_translation.h"

namespace mirla::win32 {
namespace {

constexpr DWORD kAltGrCtrlScanCode = 0x21D;
constexpr DWORD kRightShiftScanCode = 0x36;

bool is_character_key(DWORD vk) {
    return vk == VK_SPACE || (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') ||
           (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE && vk != VK_SEPARATOR) ||
           (vk >= VK_OEM_1 && vk <= VK_OEM_3) || (vk >= VK_OEM_4 && vk <= VK_OEM_8) || vk == VK_OEM_102;
}

}  // namespace

KeyId key_id_from_virtual_key(DWORD vk, DWORD scan_code, bool extended) {
    switch (vk) {
        case VK_LCONTROL:
            return KeyId::LeftCtrl;
        case VK_RCONTROL:
            return KeyId::RightCtrl;
        case VK_CONTROL:
            return extended ? KeyId::RightCtrl : KeyId::LeftCtrl;
        case VK_LSHIFT:
            return KeyId::LeftShift;
        case VK_RSHIFT:
            return KeyId::RightShift;
        case VK_SHIFT:
            // Shift is told apart by scan code, not by the extended flag; any other code, zero
            // included, counts as left.
            return scan_code == kRightShiftScanCode ? KeyId::RightShift : KeyId::LeftShift;
        case VK_LMENU:
            return KeyId::LeftAlt;
        case VK_RMENU:
            return KeyId::RightAlt;
        case VK_MENU:
            return extended ? KeyId::RightAlt : KeyId::LeftAlt;
        case VK_RETURN:
            return KeyId::Enter;
        case VK_TAB:
            return KeyId::Tab;
        case VK_ESCAPE:
            return KeyId::Esc;
        case VK_UP:
            return KeyId::Up;
        case VK_DOWN:
            return KeyId::Down;
        case VK_LEFT:
            return KeyId::Left;
        case VK_RIGHT:
            return KeyId::Right;
        case VK_HOME:
            return KeyId::Home;
        case VK_END:
            return KeyId::End;
        case VK_PRIOR:
            return KeyId::PageUp;
        case VK_NEXT:
            return KeyId::PageDown;
        case VK_BACK:
            return KeyId::Backspace;
        case VK_DELETE:
            return KeyId::Delete;
        default:
            return is_character_key(vk) ? KeyId::Character : KeyId::Other;
    }
}

std::optional<TranslatedKey> KeyTranslator::flush() {
    if (!ctrl_held_back_) return std::nullopt;
    ctrl_held_back_ = false;
    return TranslatedKey{KeyId::LeftCtrl, true};
}

std::vector<TranslatedKey> KeyTranslator::translate(DWORD vk, DWORD scan_code, bool extended, bool pressed,
                                                    DWORD time) {
    std::vector<TranslatedKey> keys;
    const KeyId key = key_id_from_virtual_key(vk, scan_code, extended);
    if (ctrl_held_back_) {
        ctrl_held_back_ = false;
        // Remote session: Ctrl down at 500 gives nothing, right Alt down at 500 gives AltGr. With
        // right Alt at 620 instead, the Ctrl press is reported first and right Alt stays right
        // Alt.
        if (key == KeyId::RightAlt && pressed && time == ctrl_time_) {
            paired_ctrl_down_ = true;
            altgr_down_ = true;
            keys.push_back({KeyId::AltGr, true});
            return keys;
        }
        keys.push_back({KeyId::LeftCtrl, true});
    }
    // Local keyboard: this Ctrl going down only sets the flag, and the right Alt press after it
    // becomes AltGr. `keys` may already contain an earlier plain Ctrl press, so it is returned
    // rather than an empty list.
    if (vk == VK_LCONTROL && scan_code == kAltGrCtrlScanCode) {
        altgr_ctrl_seen_ = pressed;
        return keys;
    }
    if (key == KeyId::LeftCtrl && paired_ctrl_down_) {
        if (!pressed) paired_ctrl_down_ = false;
        return keys;
    }
    // An autorepeat of Ctrl arrives here too: it lets the previous press out above and is then
    // held back in its turn.
    if (key == KeyId::LeftCtrl && pressed) {
        ctrl_held_back_ = true;
        ctrl_time_ = time;
        return keys;
    }
    // The flag counts for one event only: if another key comes between, a later right Alt is not
    // taken for AltGr.
    const bool follows_altgr_ctrl = altgr_ctrl_seen_;
    altgr_ctrl_seen_ = false;
    if (key != KeyId::RightAlt) {
        keys.push_back({key, pressed});
        return keys;
    }
    // The release of AltGr is reported as AltGr even when its Ctrl's release came after it, and a
    // held AltGr's repeats stay AltGr.
    if (pressed && follows_altgr_ctrl) altgr_down_ = true;
    keys.push_back({altgr_down_ ? KeyId::AltGr : KeyId::RightAlt, pressed});
    // Cleared only after the release was reported, so that press and release carry the same
    // identity.
    if (!pressed) altgr_down_ = false;
    return keys;
}

}  // namespace mirla::win32
