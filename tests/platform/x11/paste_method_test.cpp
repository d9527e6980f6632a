/*
 * Pins down which paste method is chosen for the application in focus and how a method is read
 * from text. The first test hands paste_method_for an empty user table, so its results come from
 * the built-in choices alone. The second puts user rows in front of those, and the third covers
 * parse_paste_method, which gives nullopt for text that names no method.
 */
#include "platform/common/paste_method.h"

#include <gtest/gtest.h>

namespace mirla {
namespace {

using M = PasteMethod;

TEST(PasteMethod, EachKindOfApplicationGetsTheKeyItPastesWith) {
    struct Case {
        std::vector<std::string> names;  // WM_CLASS instance, class, executable
        M expected;
    };
    const Case cases[] = {
        {{"mousepad", "Mousepad", "mousepad"}, M::ctrl_v},
        {{"text_target", "text_target", "text_target"}, M::ctrl_v},
        {{}, M::ctrl_v},  // nothing could be told about the focus
        {{"gnome-terminal-server", "Gnome-terminal", "gnome-terminal-server"}, M::ctrl_shift_v},
        {{"konsole", "konsole", "konsole"}, M::ctrl_shift_v},
        {{"Alacritty", "Alacritty", "alacritty"}, M::ctrl_shift_v},
        {{"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", "wezterm-gui"}, M::ctrl_shift_v},
        {{"", "", "foot"}, M::ctrl_shift_v},  // a Wayland-less foot seen only by its executable
        {{"xterm", "XTerm", "xterm"}, M::shift_insert},
        {{"urxvt", "URxvt", "urxvt"}, M::shift_insert},
        {{"st-256color", "st-256color", "st"}, M::shift_insert},
        {{"gvim", "Gvim", "vim.gtk3"}, M::type},
        {{"xedit", "Xedit", "xedit"}, M::type},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paste_method_for(c.names, {}), c.expected) << testing::PrintToString(c.names);
    }
}

TEST(PasteMethod, TheUsersRowWinsOverTheBuiltInOneForAnyOfTheNames) {
    // With an empty table xterm pastes with shift_insert, so getting type here can only come from
    // the user's row.
    const PasteTable rows{{"xterm", M::type}, {"code", M::ctrl_shift_v}};
    EXPECT_EQ(paste_method_for({"xterm", "XTerm", "xterm"}, rows), M::type);
    // A row for the executable beats a built-in row for the window class.
    EXPECT_EQ(paste_method_for({"urxvt", "URxvt", "code"}, rows), M::ctrl_shift_v);
    // The row is spelled code and the window names are Code, so it applies only if letter case is
    // ignored.
    EXPECT_EQ(paste_method_for({"Code", "Code", "electron"}, rows), M::ctrl_shift_v);
    // No row names konsole: a table that is not empty must still fall through to the built-in
    // choice.
    EXPECT_EQ(paste_method_for({"konsole", "konsole", "konsole"}, rows), M::ctrl_shift_v);
}

TEST(PasteMethod, MethodNamesAreReadWithoutRegardToCaseOrSpaces) {
    EXPECT_EQ(parse_paste_method("ctrl+v"), M::ctrl_v);
    EXPECT_EQ(parse_paste_method(" Ctrl + Shift + V "), M::ctrl_shift_v);
    EXPECT_EQ(parse_paste_method("SHIFT+INSERT"), M::shift_insert);
    EXPECT_EQ(parse_paste_method("Type"), M::type);
    // Near misses: typen begins with a valid name and shift+ins shortens one, so only a whole name
    // may match.
    for (const char* bad : {"", "paste", "ctrl+c", "shift+ins", "typen"}) {
        EXPECT_EQ(parse_paste_method(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace mirla
