#include "platform/x11/key_translation.h"

#include <X11/keysym.h>

namespace mirla {
namespace {

// Keysyms below 0xff00 name characters (Latin-1 and the legacy national sets), the 0x01000000 range
// names Unicode characters directly; the dead keys in 0xfe00 only prefix a character and count as other.
bool names_character(unsigned long keysym) {
    return (keysym >= 0x20 && keysym < 0xfe00) || (keysym >= 0x01000000 && keysym <= 0x0110ffff);
}

}  // namespace

KeyId key_id_from_keysym(unsigned long keysym) {
    switch (keysym) {
        case XK_Control_L:
            return KeyId::LeftCtrl;
        case XK_Control_R:
            return KeyId::RightCtrl;
        case XK_Shift_L:
            return KeyId::LeftShift;
        case XK_Shift_R:
            return KeyId::RightShift;
        case XK_Alt_L:
        case XK_Meta_L:
            return KeyId::LeftAlt;
        case XK_Alt_R:
        case XK_Meta_R:
            return KeyId::RightAlt;
        case XK_ISO_Level3_Shift:
        case XK_Mode_switch:
            return KeyId::AltGr;
        case XK_Return:
        case XK_KP_Enter:
            return KeyId::Enter;
        case XK_Tab:
        case XK_ISO_Left_Tab:
            return KeyId::Tab;
        case XK_Escape:
            return KeyId::Esc;
        case XK_Up:
        case XK_KP_Up:
            return KeyId::Up;
        case XK_Down:
        case XK_KP_Down:
            return KeyId::Down;
        case XK_Left:
        case XK_KP_Left:
            return KeyId::Left;
        case XK_Right:
        case XK_KP_Right:
            return KeyId::Right;
        case XK_Home:
        case XK_KP_Home:
            return KeyId::Home;
        case XK_End:
        case XK_KP_End:
            return KeyId::End;
        case XK_Prior:
        case XK_KP_Prior:
            return KeyId::PageUp;
        case XK_Next:
        case XK_KP_Next:
            return KeyId::PageDown;
        case XK_BackSpace:
            return KeyId::Backspace;
        case XK_Delete:
        case XK_KP_Delete:
            return KeyId::Delete;
        default:
            return names_character(keysym) ? KeyId::Character : KeyId::Other;
    }
}

}  // namespace mirla
