/*
 * Checks key_id_from_keysym against a table of X keysyms, one test for each row. The first group
 * holds modifiers, movement and editing keys, which have ids of their own; the second separates
 * keysyms that stand for a character from the rest. The function is called directly, so no X
 * display is needed.
 */
#include "platform/x11/key_translation.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace mirla {
namespace {

struct KeysymCase {
    unsigned long keysym;
    KeyId expected;
};

class KeysymTranslation : public testing::TestWithParam<KeysymCase> {};

TEST_P(KeysymTranslation, GivesTheEnginesKeyId) {
    // Prints the keysym in hexadecimal, the form used in the X headers, so that a failing row is
    // easy to find.
    EXPECT_EQ(key_id_from_keysym(GetParam().keysym), GetParam().expected) << std::hex << GetParam().keysym;
}

// Several keysyms may share an id: Meta_L counts as LeftAlt, and the keypad's Enter as Enter.
// Alt_R stays RightAlt, apart from AltGr.
INSTANTIATE_TEST_SUITE_P(
    ModifiersAndMoveKeys, KeysymTranslation,
    testing::Values(KeysymCase{XK_Control_L, KeyId::LeftCtrl}, KeysymCase{XK_Control_R, KeyId::RightCtrl},
                    KeysymCase{XK_Shift_L, KeyId::LeftShift}, KeysymCase{XK_Shift_R, KeyId::RightShift},
                    KeysymCase{XK_Alt_L, KeyId::LeftAlt}, KeysymCase{XK_Meta_L, KeyId::LeftAlt},
                    KeysymCase{XK_Alt_R, KeyId::RightAlt}, KeysymCase{XK_ISO_Level3_Shift, KeyId::AltGr},
                    KeysymCase{XK_Mode_switch, KeyId::AltGr}, KeysymCase{XK_Return, KeyId::Enter},
                    KeysymCase{XK_KP_Enter, KeyId::Enter}, KeysymCase{XK_Tab, KeyId::Tab},
                    KeysymCase{XK_ISO_Left_Tab, KeyId::Tab}, KeysymCase{XK_Escape, KeyId::Esc},
                    KeysymCase{XK_Up, KeyId::Up}, KeysymCase{XK_Down, KeyId::Down},
                    KeysymCase{XK_Left, KeyId::Left}, KeysymCase{XK_Right, KeyId::Right},
                    KeysymCase{XK_KP_Left, KeyId::Left}, KeysymCase{XK_Home, KeyId::Home},
                    KeysymCase{XK_End, KeyId::End}, KeysymCase{XK_Prior, KeyId::PageUp},
                    KeysymCase{XK_Next, KeyId::PageDown}, KeysymCase{XK_BackSpace, KeyId::Backspace},
                    KeysymCase{XK_Delete, KeyId::Delete}, KeysymCase{XK_KP_Delete, KeyId::Delete}));

// A Unicode keysym is 0x01000000 plus the code point, so 0x0101F600 is U+1F600. The last row is
// one past the highest code point, U+10FFFF, and must not pass for a character. A dead accent
// gives Other too.
INSTANTIATE_TEST_SUITE_P(
    CharactersAndOthers, KeysymTranslation,
    testing::Values(KeysymCase{XK_a, KeyId::Character}, KeysymCase{XK_space, KeyId::Character},
                    KeysymCase{XK_1, KeyId::Character}, KeysymCase{XK_asciitilde, KeyId::Character},
                    KeysymCase{XK_eacute, KeyId::Character}, KeysymCase{XK_ydiaeresis, KeyId::Character},
                    KeysymCase{XK_Cyrillic_a, KeyId::Character},
                    KeysymCase{0xaa9, KeyId::Character} /* XK_emdash */,
                    KeysymCase{0x0101F600, KeyId::Character},  // a Unicode keysym (an emoji)
                    KeysymCase{XK_dead_acute, KeyId::Other}, KeysymCase{XK_F5, KeyId::Other},
                    KeysymCase{XK_Super_L, KeyId::Other}, KeysymCase{XK_Caps_Lock, KeyId::Other},
                    KeysymCase{XK_Num_Lock, KeyId::Other}, KeysymCase{XK_KP_Insert, KeyId::Other},
                    KeysymCase{0 /* NoSymbol */, KeyId::Other},
                    KeysymCase{0x01000000 + 0x110000, KeyId::Other}));

}  // namespace
}  // namespace mirla
