#include <gtest/gtest.h>

#include <future>
#include <ostream>
#include <tuple>

#include "platform/desktop.h"
#include "platform/win32/own_input_marker.h"
#include "win_test_support.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::inject_key;
using test::Received;

struct KeyEvent {
    KeyId key;
    bool pressed;
    bool operator==(const KeyEvent&) const = default;
};

void PrintTo(const KeyEvent& e, std::ostream* out) {
    *out << "{key " << static_cast<int>(e.key) << (e.pressed ? " down}" : " up}");
}

struct ClickEvent {
    int x, y;
    MouseButton button;
    bool pressed;
    bool operator==(const ClickEvent&) const = default;
};

void PrintTo(const ClickEvent& e, std::ostream* out) {
    *out << "{" << e.x << "," << e.y << " button " << static_cast<int>(e.button)
         << (e.pressed ? " down}" : " up}");
}

// A key the tests press last: once it is seen, every event sent before it has been through the hook.
// It must translate to another KeyId than the keys under test, or their own release would pass for it.
struct Sentinel {
    WORD vk;
    KeyId key;
};
constexpr Sentinel kSentinel{VK_F12, KeyId::Other};
constexpr Sentinel kSentinelForOtherKeys{VK_ESCAPE, KeyId::Esc};
constexpr KeyEvent kSentinelUp{kSentinel.key, false};
constexpr WORD kUnassignedKey = 0xE8;

void tap(WORD vk, ULONG_PTR extra_info = 0) {
    inject_key(vk, true, extra_info);
    inject_key(vk, false, extra_info);
}

// The keys and clicks these tests send reach whatever window is in front: only the test's own may be.
#define REQUIRE_OWN_WINDOW_IN_FRONT(window)                                       \
    do {                                                                          \
        if (GetForegroundWindow() != (window).frame())                            \
            GTEST_SKIP() << "the test's window is not in front; sending nothing"; \
    } while (false)

class Win32KeyboardHook : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OWN_WINDOW_IN_FRONT(window_);
        listener_ = desktop_->start_keyboard_listener([this](KeyId key, bool pressed) {
            got_.add({key, pressed});
        });
        ASSERT_TRUE(listener_);
    }

    std::vector<KeyEvent> events_after_sentinel(const Sentinel& sentinel = kSentinel) {
        tap(sentinel.vk);
        auto events = got_.until({sentinel.key, false});
        EXPECT_GE(events.size(), 2u);
        if (events.size() >= 2) events.resize(events.size() - 2);
        return events;
    }

    test::EditWindow window_{/*multiline=*/true};
    std::unique_ptr<Desktop> desktop_ = make_desktop();
    Received<KeyEvent> got_;
    std::unique_ptr<InputListener> listener_;
};

struct KeyCase {
    WORD vk;
    WORD scan_code;
    bool extended;
    KeyId expected;
};

TEST_F(Win32KeyboardHook, TranslatesNativeKeysAsTheEngineNamesThem) {
    const KeyCase cases[] = {
        {VK_LCONTROL, 0x1D, false, KeyId::LeftCtrl},
        {VK_RCONTROL, 0x1D, true, KeyId::RightCtrl},
        {VK_CONTROL, 0x1D, false, KeyId::LeftCtrl},
        {VK_CONTROL, 0x1D, true, KeyId::RightCtrl},
        {VK_LSHIFT, 0x2A, false, KeyId::LeftShift},
        {VK_RSHIFT, 0x36, false, KeyId::RightShift},
        {VK_LMENU, 0x38, false, KeyId::LeftAlt},
        {VK_RMENU, 0x38, true, KeyId::RightAlt},
        {VK_RETURN, 0x1C, false, KeyId::Enter},
        {VK_TAB, 0x0F, false, KeyId::Tab},
        {VK_ESCAPE, 0x01, false, KeyId::Esc},
        {VK_UP, 0x48, true, KeyId::Up},
        {VK_DOWN, 0x50, true, KeyId::Down},
        {VK_LEFT, 0x4B, true, KeyId::Left},
        {VK_RIGHT, 0x4D, true, KeyId::Right},
        {VK_HOME, 0x47, true, KeyId::Home},
        {VK_END, 0x4F, true, KeyId::End},
        {VK_PRIOR, 0x49, true, KeyId::PageUp},
        {VK_NEXT, 0x51, true, KeyId::PageDown},
        {VK_BACK, 0x0E, false, KeyId::Backspace},
        {VK_DELETE, 0x53, true, KeyId::Delete},
        {'A', 0x1E, false, KeyId::Character},
        {'7', 0x08, false, KeyId::Character},
        {VK_SPACE, 0x39, false, KeyId::Character},
        {VK_OEM_COMMA, 0x33, false, KeyId::Character},
        {VK_NUMPAD5, 0x4C, false, KeyId::Character},
        {VK_F9, 0x43, false, KeyId::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "virtual key 0x" << std::hex << c.vk);
        inject_key(c.vk, true, 0, c.scan_code, c.extended);
        // A lone Alt press and release would put the test's window into its menu loop; a key of the
        // client's own between them (which the hook skips) keeps it from being lone.
        tap(kUnassignedKey, win32::kOwnInputMarker);
        inject_key(c.vk, false, 0, c.scan_code, c.extended);
        EXPECT_EQ(events_after_sentinel(c.expected == KeyId::Other ? kSentinelForOtherKeys : kSentinel),
                  (std::vector<KeyEvent>{{c.expected, true}, {c.expected, false}}));
        got_.clear();
    }
}

// Over remote desktop AltGr arrives as a plain left Ctrl and right Alt with one time stamp. (The local
// form, a Ctrl with scan code 0x21D, cannot be injected: Windows keeps only a scan code's low byte.)
TEST_F(Win32KeyboardHook, RemoteDesktopAltGrIsOneKeyWithoutItsCtrl) {
    const DWORD now = GetTickCount();
    inject_key(VK_LCONTROL, true, 0, 0x1D, false, now);
    inject_key(VK_RMENU, true, 0, 0x38, true, now);
    inject_key(VK_LCONTROL, false, 0, 0x1D, false, now + 1);
    inject_key(VK_RMENU, false, 0, 0x38, true, now + 1);
    EXPECT_EQ(events_after_sentinel(), (std::vector<KeyEvent>{{KeyId::AltGr, true}, {KeyId::AltGr, false}}));
}

// A release the hook never hears (made while an elevated window had the input) is delivered once the
// system's key state shows the key up; here the release carries the client's marker, which the hook
// skips, while the system's key state takes it.
TEST_F(Win32KeyboardHook, AMissedReleaseIsDeliveredFromTheKeyState) {
    inject_key(VK_LSHIFT, true);
    inject_key(VK_LCONTROL, true);
    inject_key(VK_LCONTROL, false, win32::kOwnInputMarker);
    const auto events = got_.until({KeyId::LeftCtrl, false});
    inject_key(VK_LSHIFT, false);
    EXPECT_EQ(events, (std::vector<KeyEvent>{
                          {KeyId::LeftShift, true}, {KeyId::LeftCtrl, true}, {KeyId::LeftCtrl, false}}));
    EXPECT_EQ(events_after_sentinel(), (std::vector<KeyEvent>{{KeyId::LeftShift, true},
                                                              {KeyId::LeftCtrl, true},
                                                              {KeyId::LeftCtrl, false},
                                                              {KeyId::LeftShift, false}}));
}

// The user holds the hotkey for a second dictation while the first one's text is typed: the client
// lifts the held modifiers around its keys, and neither that nor anything else may reach the listener
// as the user letting go.
TEST_F(Win32KeyboardHook, InsertingWhileTheHotkeyIsHeldEndsNothing) {
    inject_key(VK_LCONTROL, true);
    inject_key(VK_LSHIFT, true);
    test::pump_until([] { return (GetAsyncKeyState(VK_LSHIFT) & 0x8000) != 0; }, 2s);
    EXPECT_EQ(desktop_->make_synthesiser()->type_text("ab"), KeysOutcome::delivered);
    test::pump_until([&] { return window_.text() == L"ab"; }, 5s);
    EXPECT_EQ(window_.text(), L"ab") << "typed without the held modifiers";
    // Longer than the key-state check needs to take a key for let go.
    test::pump_until([] { return false; }, 400ms);
    EXPECT_TRUE(GetAsyncKeyState(VK_LCONTROL) & 0x8000);
    EXPECT_TRUE(GetAsyncKeyState(VK_LSHIFT) & 0x8000);
    const auto held = got_.events();
    inject_key(VK_LSHIFT, false);
    inject_key(VK_LCONTROL, false);
    EXPECT_EQ(held, (std::vector<KeyEvent>{{KeyId::LeftCtrl, true}, {KeyId::LeftShift, true}}));
}

TEST_F(Win32KeyboardHook, SkipsTheClientsOwnKeysButNotOtherInjectedInput) {
    tap(VK_F5, win32::kOwnInputMarker);
    tap('A');
    tap(VK_RETURN, 0x1234);  // another injector's own marker
    auto synthesiser = desktop_->make_synthesiser();
    synthesiser->type_text("x\n");  // into the test's own multi-line edit
    synthesiser->paste_shortcut();
    EXPECT_EQ(events_after_sentinel(), (std::vector<KeyEvent>{{KeyId::Character, true},
                                                              {KeyId::Character, false},
                                                              {KeyId::Enter, true},
                                                              {KeyId::Enter, false}}));
}

TEST_F(Win32KeyboardHook, DestroyedListenerUnhooksAndHearsNoMore) {
    listener_.reset();
    Received<KeyEvent> later;
    auto second = desktop_->start_keyboard_listener([&](KeyId key, bool pressed) {
        later.add({key, pressed});
    });
    ASSERT_TRUE(second);
    tap('A');
    tap(kSentinel.vk);
    EXPECT_EQ(later.until(kSentinelUp).size(), 4u);
    EXPECT_TRUE(got_.events().empty());
}

// The engine opens the microphone inside the key callback; input of the whole desktop must not wait for it,
// and no event may be lost or reordered meanwhile.
TEST(Win32KeyboardHookDelivery, ASlowCallbackHoldsUpNeitherInputNorOrder) {
    auto desktop = make_desktop();
    std::promise<void> go_on;
    std::shared_future<void> released = go_on.get_future().share();
    Received<KeyEvent> got;
    auto listener = desktop->start_keyboard_listener([&](KeyId key, bool pressed) {
        if (got.events().empty()) released.wait();
        got.add({key, pressed});
    });
    ASSERT_TRUE(listener);
    test::EditWindow window;
    ASSERT_TRUE(window.ready());
    REQUIRE_OWN_WINDOW_IN_FRONT(window);
    for (WORD vk : std::initializer_list<WORD>{'A', 'B', VK_RETURN}) tap(vk);
    const bool typed_while_busy = test::pump_until([&] { return window.text() == L"ab"; }, 5s);
    go_on.set_value();
    EXPECT_TRUE(typed_while_busy) << "the edit holds " << window.text().size() << " characters";
    tap(kSentinel.vk);
    EXPECT_EQ(got.until(kSentinelUp), (std::vector<KeyEvent>{{KeyId::Character, true},
                                                             {KeyId::Character, false},
                                                             {KeyId::Character, true},
                                                             {KeyId::Character, false},
                                                             {KeyId::Enter, true},
                                                             {KeyId::Enter, false},
                                                             {KeyId::Other, true},
                                                             kSentinelUp}));
}

void click(DWORD flags, ULONG_PTR extra_info = 0, DWORD data = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.mouseData = data;
    input.mi.dwExtraInfo = extra_info;
    SendInput(1, &input, sizeof input);
}

TEST(Win32MouseHook, ReportsButtonsWithThePointerPositionAndNothingElse) {
    test::EditWindow window;  // under the pointer, so that the clicks land on the test's own window
    REQUIRE_OWN_WINDOW_IN_FRONT(window);
    auto desktop = make_desktop();
    Received<ClickEvent> got;
    auto listener = desktop->start_mouse_listener([&](int x, int y, MouseButton button, bool pressed) {
        got.add({x, y, button, pressed});
    });
    ASSERT_TRUE(listener);
    ASSERT_TRUE(SetCursorPos(120, 80));
    POINT at{};
    GetCursorPos(&at);

    click(MOUSEEVENTF_WHEEL, 0, WHEEL_DELTA);
    click(MOUSEEVENTF_LEFTDOWN, win32::kOwnInputMarker);
    click(MOUSEEVENTF_LEFTUP, win32::kOwnInputMarker);
    click(MOUSEEVENTF_RIGHTDOWN);
    click(MOUSEEVENTF_RIGHTUP);
    click(MOUSEEVENTF_MIDDLEDOWN);
    click(MOUSEEVENTF_MIDDLEUP);
    click(MOUSEEVENTF_XDOWN, 0, XBUTTON1);
    click(MOUSEEVENTF_XUP, 0, XBUTTON1);
    click(MOUSEEVENTF_LEFTDOWN);
    click(MOUSEEVENTF_LEFTUP);

    const ClickEvent last{at.x, at.y, MouseButton::Left, false};
    EXPECT_EQ(got.until(last), (std::vector<ClickEvent>{{at.x, at.y, MouseButton::Right, true},
                                                        {at.x, at.y, MouseButton::Right, false},
                                                        {at.x, at.y, MouseButton::Middle, true},
                                                        {at.x, at.y, MouseButton::Middle, false},
                                                        {at.x, at.y, MouseButton::Other, true},
                                                        {at.x, at.y, MouseButton::Other, false},
                                                        {at.x, at.y, MouseButton::Left, true},
                                                        last}));
}

}  // namespace
}  // namespace mirla
