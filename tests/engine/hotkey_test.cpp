/*
 * Checks how a hotkey string becomes the set of modifiers it requires, and how single keys are
 * sorted into modifier families and caret-moving keys. Both tests walk a table of inputs and
 * expected results and print the failing input. They call free functions alone, so no engine,
 * desktop or order of calls is involved.
 */
#include "engine/hotkey.h"

#include <gtest/gtest.h>

namespace mirla {
namespace {

TEST(RequiredMods, SplitsAtPlusWithoutTrimmingAndFallsBackToCtrl) {
    const struct {
        const char* hotkey;
        ModSet expected;
    } cases[] = {
        {"ctrl+shift", {Mod::ctrl, Mod::shift}},
        {"shift+alt", {Mod::shift, Mod::alt}},
        {"alt+ctrl", {Mod::ctrl, Mod::alt}},
        {"ctrl+shift+alt", {Mod::ctrl, Mod::shift, Mod::alt}},
        {"alt", {Mod::alt}},
        {"shift", {Mod::shift}},
        {"ctrl + shift", {Mod::ctrl}},  // the pieces carry their spaces
        {" shift", {Mod::ctrl}},
        {"shift+", {Mod::shift}},
        {"+alt+", {Mod::alt}},
        {"f9", {Mod::ctrl}},
        {"", {Mod::ctrl}},
        {"ctrl+f9", {Mod::ctrl}},
        {"Shift+Alt", {Mod::ctrl}},  // no lower-casing here: resolution already lower-cased the setting
        {"shiftalt", {Mod::ctrl}},
        {"shift+shift", {Mod::shift}},
    };
    // The table reaches {ctrl} in two ways: "ctrl+f9" because ctrl matches and f9 is skipped, but
    // "f9", "" and "shiftalt" because no piece matches and the fallback steps in. Empty pieces
    // count for nothing, so "+alt+" is just alt.
    for (const auto& c : cases)
        EXPECT_EQ(required_mods(c.hotkey).text(), c.expected.text()) << "hotkey '" << c.hotkey << "'";
}

TEST(ModName, GivesOneFamilyPerModifierKeyAndNoneOtherwise) {
    const struct {
        KeyId key;
        std::optional<Mod> family;
        bool moves;
    } cases[] = {
        {KeyId::LeftCtrl, Mod::ctrl, false},    {KeyId::RightCtrl, Mod::ctrl, false},
        {KeyId::LeftShift, Mod::shift, false},  {KeyId::RightShift, Mod::shift, false},
        {KeyId::LeftAlt, Mod::alt, false},      {KeyId::RightAlt, Mod::alt, false},
        {KeyId::AltGr, Mod::alt, false},        {KeyId::Character, std::nullopt, false},
        {KeyId::Other, std::nullopt, false},    {KeyId::Enter, std::nullopt, true},
        {KeyId::Tab, std::nullopt, true},       {KeyId::Esc, std::nullopt, true},
        {KeyId::Up, std::nullopt, true},        {KeyId::Down, std::nullopt, true},
        {KeyId::Left, std::nullopt, true},      {KeyId::Right, std::nullopt, true},
        {KeyId::Home, std::nullopt, true},      {KeyId::End, std::nullopt, true},
        {KeyId::PageUp, std::nullopt, true},    {KeyId::PageDown, std::nullopt, true},
        {KeyId::Backspace, std::nullopt, true}, {KeyId::Delete, std::nullopt, true},
    };
    for (const auto& c : cases) {
        // No key in the table has both a family and a move: LeftAlt has a family, Enter moves.
        // Character and Other have neither, so typing a letter doesn't count as moving the caret.
        EXPECT_EQ(mod_name(c.key), c.family) << static_cast<int>(c.key);
        EXPECT_EQ(is_move_key(c.key), c.moves) << static_cast<int>(c.key);
    }
}

}  // namespace
}  // namespace mirla
