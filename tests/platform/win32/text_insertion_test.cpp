#include <gtest/gtest.h>

#include "platform/desktop.h"
#include "win_test_support.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::EditWindow;
using test::pump_until;

// The edit control's text once it equals `expected`, or what it holds after a timeout.
std::wstring text_once(const EditWindow& window, const std::wstring& expected) {
    pump_until([&] { return window.text() == expected; }, 5s);
    return window.text();
}

struct TypedCase {
    const char* utf8;
    std::wstring expected;
};

TEST(Win32TextInsertion, TypesUnicodeTextIntoTheFocusedEdit) {
    const TypedCase cases[] = {
        {"plain ascii", L"plain ascii"},
        {"café ëxtra", L"caf\u00e9 \u00ebxtra"},
        {"a — b", L"a \u2014 b"},
        {"emoji \xF0\x9F\x98\x80 en \xF0\x9F\x8E\x89", L"emoji \U0001F600 en \U0001F389"},
    };
    auto desktop = make_desktop();
    auto synthesiser = desktop->make_synthesiser();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EditWindow window;
        ASSERT_TRUE(window.ready());
        synthesiser->type_text(c.utf8);
        EXPECT_EQ(text_once(window, c.expected), c.expected);
    }
}

TEST(Win32TextInsertion, PastesTheClipboardWithCtrlV) {
    auto desktop = make_desktop();
    EditWindow window;
    ASSERT_TRUE(window.ready());
    ASSERT_TRUE(desktop->set_clipboard("geplakt — \xF0\x9F\x98\x80 ë"));
    EXPECT_EQ(desktop->make_synthesiser()->paste_shortcut(), KeysOutcome::delivered);
    const std::wstring expected = L"geplakt \u2014 \U0001F600 \u00eb";
    EXPECT_EQ(text_once(window, expected), expected);
}

// Applications act on the Enter and Tab keys, not on the characters of a line end or a tab.
TEST(Win32TextInsertion, TypesLineEndsAndTabsAsKeys) {
    auto desktop = make_desktop();
    EditWindow window(/*multiline=*/true);
    ASSERT_TRUE(window.ready());
    desktop->make_synthesiser()->type_text("een\ntwee\r\ndrie\tvier");
    const std::wstring expected = L"een\r\ntwee\r\ndrie\tvier";
    EXPECT_EQ(text_once(window, expected), expected);
}

// The user may still hold a hotkey modifier when the text arrives; Shift must not turn "abc" into "ABC".
TEST(Win32TextInsertion, ReleasesAModifierTheUserStillHolds) {
    auto desktop = make_desktop();
    EditWindow window;
    ASSERT_TRUE(window.ready());
    test::inject_key(VK_LSHIFT, true);
    pump_until([] { return (GetAsyncKeyState(VK_LSHIFT) & 0x8000) != 0; }, 2s);
    EXPECT_EQ(desktop->make_synthesiser()->type_text("abc"), KeysOutcome::delivered);
    EXPECT_EQ(text_once(window, L"abc"), L"abc");
    // Still held by the user's hand, so pressed again after the text.
    const bool still_held = GetAsyncKeyState(VK_LSHIFT) & 0x8000;
    test::inject_key(VK_LSHIFT, false);
    EXPECT_TRUE(still_held);
}

}  // namespace
}  // namespace mirla
