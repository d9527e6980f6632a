/*
 * Runs fixed sequences of keyboard hook events through a KeyTranslator and compares the whole list
 * of reported keys, in order, with the expected one. Each sequence gets a translator of its own,
 * so a Ctrl held back in one case cannot leak into the next.
 */
#include "platform/win32/key_translation.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirla::win32 {
namespace {

constexpr DWORD kAltGrCtrl = 0x21D;

struct HookEvent {
    DWORD vk;
    DWORD scan_code;
    bool extended;
    bool pressed;
    // The cases leave this out, so their events share time 100, which the remote desktop pairs
    // depend on; only ralt_later differs.
    DWORD time = 100;
};

// Everything the translator reports for `events`, the held-back Ctrl flushed at the end.
std::vector<TranslatedKey> translate_all(const std::vector<HookEvent>& events) {
    KeyTranslator translator;
    std::vector<TranslatedKey> keys;
    for (const auto& e : events) {
        for (const auto& k : translator.translate(e.vk, e.scan_code, e.extended, e.pressed, e.time))
            keys.push_back(k);
    }
    // Has to follow the last event: a lone lctrl_down is reported here, as no later key settles
    // what it was.
    if (auto ctrl = translator.flush()) keys.push_back(*ctrl);
    return keys;
}

struct SequenceCase {
    const char* name;
    std::vector<HookEvent> events;
    std::vector<TranslatedKey> expected;
};

// The orders in which Windows reports AltGr, locally (a Ctrl with scan code 0x21D) and over remote
// desktop (a plain left Ctrl at right Alt's time): press, autorepeat, both release orders; and keys
// that only resemble it.
TEST(Win32KeyTranslator, AltGrSequences) {
    const HookEvent ctrl_down{VK_LCONTROL, kAltGrCtrl, false, true},
        ctrl_up{VK_LCONTROL, kAltGrCtrl, false, false};
    const HookEvent ralt_down{VK_RMENU, 0x38, true, true}, ralt_up{VK_RMENU, 0x38, true, false};
    // Differs from ctrl_down only in the scan code, so the time of the right Alt that follows has
    // to tell AltGr from a real Ctrl.
    const HookEvent lctrl_down{VK_LCONTROL, 0x1D, false, true}, lctrl_up{VK_LCONTROL, 0x1D, false, false};
    const TranslatedKey altgr_down{KeyId::AltGr, true}, altgr_up{KeyId::AltGr, false};
    const TranslatedKey ralt_pressed{KeyId::RightAlt, true}, ralt_released{KeyId::RightAlt, false};
    const TranslatedKey ctrl_pressed{KeyId::LeftCtrl, true}, ctrl_released{KeyId::LeftCtrl, false};
    // At 101 against lctrl_down's 100, one millisecond is enough to make the pair two separate
    // keys.
    HookEvent ralt_later = ralt_down;
    ralt_later.time = 101;
    // AltGr comes out as one key with one release, whichever half goes up first; autorepeat
    // repeats the pair, so six events give press, press, release. A Ctrl with scan code 0x21D is
    // dropped even when another key parts it from right Alt, which then counts as RightAlt.
    const SequenceCase cases[] = {
        {"press, Ctrl released first", {ctrl_down, ralt_down, ctrl_up, ralt_up}, {altgr_down, altgr_up}},
        {"press, Alt released first", {ctrl_down, ralt_down, ralt_up, ctrl_up}, {altgr_down, altgr_up}},
        {"held with autorepeat",
         {ctrl_down, ralt_down, ctrl_down, ralt_down, ctrl_up, ralt_up},
         {altgr_down, altgr_down, altgr_up}},
        {"right Alt on a layout without AltGr", {ralt_down, ralt_up}, {ralt_pressed, ralt_released}},
        {"right Alt after an AltGr",
         {ctrl_down, ralt_down, ctrl_up, ralt_up, ralt_down, ralt_up},
         {altgr_down, altgr_up, ralt_pressed, ralt_released}},
        {"a key between that Ctrl and right Alt",
         {ctrl_down, {'A', 0x1E, false, true}, ralt_down, ralt_up},
         {{KeyId::Character, true}, ralt_pressed, ralt_released}},
        {"remote desktop: plain Ctrl at right Alt's time",
         {lctrl_down, ralt_down, lctrl_up, ralt_up},
         {altgr_down, altgr_up}},
        {"remote desktop: held with autorepeat, Alt released first",
         {lctrl_down, ralt_down, lctrl_down, ralt_down, ralt_up, lctrl_up},
         {altgr_down, altgr_down, altgr_up}},
        {"a real left Ctrl, right Alt later",
         {lctrl_down, ralt_later, ralt_up, lctrl_up},
         {ctrl_pressed, ralt_pressed, ralt_released, ctrl_released}},
        {"a real left Ctrl held alone is reported once nothing follows", {lctrl_down}, {ctrl_pressed}},
        {"a real left Ctrl with Shift",
         {lctrl_down, {VK_LSHIFT, 0x2A, false, true}, lctrl_up},
         {ctrl_pressed, {KeyId::LeftShift, true}, ctrl_released}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(translate_all(c.events), c.expected);
    }
}

}  // namespace
}  // namespace mirla::win32
