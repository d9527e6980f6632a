#include "platform/win32/key_translation.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace mirla::win32 {
namespace {

constexpr DWORD kAltGrCtrl = 0x21D;

struct HookEvent {
    DWORD vk;
    DWORD scan_code;
    bool extended;
    bool pressed;
};

std::vector<std::optional<KeyId>> translate_all(const std::vector<HookEvent>& events) {
    KeyTranslator translator;
    std::vector<std::optional<KeyId>> keys;
    for (const auto& e : events)
        keys.push_back(translator.translate(e.vk, e.scan_code, e.extended, e.pressed));
    return keys;
}

struct SequenceCase {
    const char* name;
    std::vector<HookEvent> events;
    std::vector<std::optional<KeyId>> expected;
};

// The orders in which Windows reports AltGr: press, autorepeat, both release orders; and keys that only
// resemble it.
TEST(Win32KeyTranslator, AltGrSequences) {
    const HookEvent ctrl_down{VK_LCONTROL, kAltGrCtrl, false, true},
        ctrl_up{VK_LCONTROL, kAltGrCtrl, false, false};
    const HookEvent ralt_down{VK_RMENU, 0x38, true, true}, ralt_up{VK_RMENU, 0x38, true, false};
    const std::optional<KeyId> none, altgr = KeyId::AltGr, ralt = KeyId::RightAlt;
    const SequenceCase cases[] = {
        {"press, Ctrl released first", {ctrl_down, ralt_down, ctrl_up, ralt_up}, {none, altgr, none, altgr}},
        {"press, Alt released first", {ctrl_down, ralt_down, ralt_up, ctrl_up}, {none, altgr, altgr, none}},
        {"held with autorepeat",
         {ctrl_down, ralt_down, ctrl_down, ralt_down, ctrl_up, ralt_up},
         {none, altgr, none, altgr, none, altgr}},
        {"right Alt on a layout without AltGr", {ralt_down, ralt_up}, {ralt, ralt}},
        {"right Alt after an AltGr",
         {ctrl_down, ralt_down, ctrl_up, ralt_up, ralt_down, ralt_up},
         {none, altgr, none, altgr, ralt, ralt}},
        {"a key between that Ctrl and right Alt",
         {ctrl_down, {'A', 0x1E, false, true}, ralt_down, ralt_up},
         {none, KeyId::Character, ralt, ralt}},
        {"a real left Ctrl",
         {{VK_LCONTROL, 0x1D, false, true}, ralt_down, ralt_up},
         {KeyId::LeftCtrl, ralt, ralt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(translate_all(c.events), c.expected);
    }
}

}  // namespace
}  // namespace mirla::win32
