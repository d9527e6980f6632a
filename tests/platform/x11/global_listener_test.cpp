/*
 * Checks what the desktop's keyboard and mouse listeners report when input comes from xdotool,
 * from a simulated physical keyboard or from the client itself. Callbacks store events in a locked
 * Received, and the test's thread waits for the expected number before it compares the whole list
 * in order. Input from outside has to arrive exactly once, while keys sent by the client's own
 * synthesiser have to stay unseen. Tests of that silence send an outside key afterwards as a
 * marker, so they need not rely on a timeout alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/desktop.h"
#include "support/child_process.h"
#include "support/desktop/desktop_support.h"
#include "support/desktop/physical_keyboard.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::poll_until;
using test::xdotool;

struct KeyEvent {
    KeyId key;
    bool pressed;
    bool operator==(const KeyEvent&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, which would
// otherwise show the raw bytes of the struct.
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

// What one listener's callback received, read from the test's thread.
template <typename Event>
class Received {
  public:
    void add(const Event& e) {
        std::lock_guard lock(mutex_);
        events_.push_back(e);
    }
    // Returns everything received, not just the first `count` events, so surplus ones make the
    // comparison fail: if 2 are expected and 3 arrive, all 3 come back. When too few arrive it
    // gives up after 5 s and returns those, which shows in the failure what did come.
    std::vector<Event> wait_for(std::size_t count) {
        poll_until([&] { return size() >= count; }, 5s);
        std::this_thread::sleep_for(150ms);  // anything unexpected that follows shows up as well
        // Taken only after the polling, because size() locks the same mutex and std::mutex is not
        // recursive.
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

  private:
    std::mutex mutex_;
    std::vector<Event> events_;
};

class GlobalListener : public testing::Test {
  protected:
    // The callback keeps a reference to `into`, so that object must outlive the listener. The
    // tests declare it first, and reverse destruction order then ends the listener before it.
    std::unique_ptr<InputListener> listen_keys(Received<KeyEvent>& into) {
        auto listener = desktop_->start_keyboard_listener([&into](KeyId k, bool p) { into.add({k, p}); });
        // ASSERT macros return without a value and cannot be used in a function that returns one,
        // so a null listener is recorded as a failure and still handed back.
        EXPECT_NE(listener, nullptr);
        return listener;
    }
    std::unique_ptr<Desktop> desktop_ = make_desktop();
};

struct KeyCase {
    const char* xdotool_name;
    std::vector<KeyEvent> expected;
};

std::vector<KeyEvent> down_up(KeyId k) { return {{k, true}, {k, false}}; }

class KeyFromOutside : public GlobalListener, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyFromOutside, ReachesTheListenerAsOnePressAndOneRelease) {
    Received<KeyEvent> keys;
    auto listener = listen_keys(keys);
    // One xdotool run sends both directions, so the key is not left down between two processes.
    ASSERT_EQ(xdotool({"keydown", GetParam().xdotool_name, "keyup", GetParam().xdotool_name}), 0);
    EXPECT_EQ(keys.wait_for(GetParam().expected.size()), GetParam().expected);
}

// xdotool holds the left key of a modifier while it sends the right one, as if the right one needed it.
std::vector<KeyEvent> right_with_left(KeyId right, KeyId left) {
    return {{left, true}, {right, true}, {left, false}, {right, false}};
}

// The names are passed to xdotool and also become the test names, where GoogleTest accepts only
// letters, digits and underscores. F5 maps to Other, which shows that a key without an id of its
// own is still reported and not dropped.
INSTANTIATE_TEST_SUITE_P(
    EveryKindOfKey, KeyFromOutside,
    testing::Values(KeyCase{"Control_L", down_up(KeyId::LeftCtrl)},
                    KeyCase{"Control_R", right_with_left(KeyId::RightCtrl, KeyId::LeftCtrl)},
                    KeyCase{"Shift_L", down_up(KeyId::LeftShift)},
                    KeyCase{"Shift_R", right_with_left(KeyId::RightShift, KeyId::LeftShift)},
                    KeyCase{"Alt_L", down_up(KeyId::LeftAlt)},
                    KeyCase{"ISO_Level3_Shift", down_up(KeyId::AltGr)},
                    KeyCase{"Return", down_up(KeyId::Enter)}, KeyCase{"Tab", down_up(KeyId::Tab)},
                    KeyCase{"Escape", down_up(KeyId::Esc)}, KeyCase{"Up", down_up(KeyId::Up)},
                    KeyCase{"Down", down_up(KeyId::Down)}, KeyCase{"Left", down_up(KeyId::Left)},
                    KeyCase{"Right", down_up(KeyId::Right)}, KeyCase{"Home", down_up(KeyId::Home)},
                    KeyCase{"End", down_up(KeyId::End)}, KeyCase{"Prior", down_up(KeyId::PageUp)},
                    KeyCase{"Next", down_up(KeyId::PageDown)},
                    KeyCase{"BackSpace", down_up(KeyId::Backspace)},
                    KeyCase{"Delete", down_up(KeyId::Delete)}, KeyCase{"a", down_up(KeyId::Character)},
                    KeyCase{"space", down_up(KeyId::Character)}, KeyCase{"F5", down_up(KeyId::Other)}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.xdotool_name); });

// Goes through the simulated keyboard instead of xdotool. Five calls give four events; the extra
// 150 ms in wait_for would bring a fifth to light.
TEST_F(GlobalListener, HardwareKeysReachTheListenerLikeXTestOnes) {
    test::PhysicalKeyboard keyboard;
    ASSERT_TRUE(keyboard.usable());
    Received<KeyEvent> keys;
    auto listener = listen_keys(keys);
    keyboard.press("Control_R");
    keyboard.press("Left");
    keyboard.release("Left");
    keyboard.release("Control_R");
    keyboard.release("Control_R");  // a second release of a key that is up is no event
    EXPECT_EQ(
        keys.wait_for(4),
        (std::vector<KeyEvent>{
            {KeyId::RightCtrl, true}, {KeyId::Left, true}, {KeyId::Left, false}, {KeyId::RightCtrl, false}}));
}

TEST_F(GlobalListener, HeldHotkeyGivesPressesInOrderAndReleasesAfterwards) {
    Received<KeyEvent> keys;
    auto listener = listen_keys(keys);
    // Both keys are held for 0.3 s, yet the expected list has one press for each, so a repeated
    // press during the hold would fail the test.
    ASSERT_EQ(
        xdotool({"keydown", "ctrl", "keydown", "shift", "sleep", "0.3", "keyup", "shift", "keyup", "ctrl"}),
        0);
    EXPECT_EQ(keys.wait_for(4), (std::vector<KeyEvent>{{KeyId::LeftCtrl, true},
                                                       {KeyId::LeftShift, true},
                                                       {KeyId::LeftShift, false},
                                                       {KeyId::LeftCtrl, false}}));
}

// X numbers the buttons 1 left, 2 middle, 3 right, and 4 and 5 for the wheel. Of the five clicks
// sent, three are real buttons, which gives 3 × 2 = 6 events. The wheel steps come before the
// second move, so if they were reported they would stand in the middle of the list.
TEST_F(GlobalListener, MouseButtonsArriveWithThePointerPositionAndWheelStepsDoNot) {
    Received<ClickEvent> clicks;
    auto listener = desktop_->start_mouse_listener([&](int x, int y, MouseButton b, bool p) {
        clicks.add({x, y, b, p});
    });
    ASSERT_NE(listener, nullptr);
    ASSERT_EQ(xdotool({"mousemove", "200", "150", "click", "1", "click", "4", "click", "5"}), 0);
    ASSERT_EQ(xdotool({"mousemove", "640", "480", "click", "3", "click", "2"}), 0);
    EXPECT_EQ(clicks.wait_for(6), (std::vector<ClickEvent>{{200, 150, MouseButton::Left, true},
                                                           {200, 150, MouseButton::Left, false},
                                                           {640, 480, MouseButton::Right, true},
                                                           {640, 480, MouseButton::Right, false},
                                                           {640, 480, MouseButton::Middle, true},
                                                           {640, 480, MouseButton::Middle, false}}));
}

// Esc sent from outside after the client's own keys: once it has arrived, anything of the client's
// would have arrived before it.
const std::vector<KeyEvent> kOnlyTheOutsideEsc{{KeyId::Esc, true}, {KeyId::Esc, false}};

// Two listeners run at once because hiding a key from one must not use up what hides it from the
// other.
TEST_F(GlobalListener, ClientsOwnPasteShortcutIsSeenByNoListener) {
    Received<KeyEvent> first, second;
    auto a = listen_keys(first);
    auto b = listen_keys(second);
    desktop_->make_synthesiser()->paste_shortcut();
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    EXPECT_EQ(first.wait_for(2), kOnlyTheOutsideEsc);
    EXPECT_EQ(second.wait_for(2), kOnlyTheOutsideEsc);
}

// The text mixes plain letters, an accent, a dash, an emoji and a line end; none of them may
// surface, not even as Character or Enter.
TEST_F(GlobalListener, ClientsOwnTypedTextIsNotSeenEvenThroughRemappedKeys) {
    Received<KeyEvent> keys;
    auto listener = listen_keys(keys);
    desktop_->make_synthesiser()->type_text("Ab é—😀\n");
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    EXPECT_EQ(keys.wait_for(2), kOnlyTheOutsideEsc);
}

TEST_F(GlobalListener, ClientsOwnKeysStayUnseenWhileTheListenersCallbackIsBusy) {
    // The engine's callback opens the microphone on a press, which can take seconds; the client's own
    // keys sent meanwhile are read only afterwards.
    Received<KeyEvent> keys;
    auto listener = desktop_->start_keyboard_listener([&](KeyId k, bool p) {
        keys.add({k, p});
        // Only the F5 press blocks, so the paste shortcut and Escape are sent while the callback
        // sleeps. The 3 s have to stay well below the 5 s that wait_for allows, or the later
        // events would be missed.
        if (k == KeyId::Other && p) std::this_thread::sleep_for(3s);
    });
    ASSERT_NE(listener, nullptr);
    ASSERT_EQ(xdotool({"key", "F5"}), 0);
    desktop_->make_synthesiser()->paste_shortcut();
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    EXPECT_EQ(keys.wait_for(4),
              (std::vector<KeyEvent>{
                  {KeyId::Other, true}, {KeyId::Other, false}, {KeyId::Esc, true}, {KeyId::Esc, false}}));
}

// The counterpart of the tests above: hiding that went on for a while after the client's own keys,
// or that covered all XTest input, would swallow these four events.
TEST_F(GlobalListener, OutsideXTestKeysRightAfterTheClientsOwnAreStillSeen) {
    Received<KeyEvent> keys;
    auto listener = listen_keys(keys);
    desktop_->make_synthesiser()->paste_shortcut();
    ASSERT_EQ(xdotool({"key", "ctrl+v"}), 0);
    // xdotool lets go of the modifier before the key.
    EXPECT_EQ(keys.wait_for(4), (std::vector<KeyEvent>{{KeyId::LeftCtrl, true},
                                                       {KeyId::Character, true},
                                                       {KeyId::LeftCtrl, false},
                                                       {KeyId::Character, false}}));
}

TEST_F(GlobalListener, DestroyedListenerStopsAtOnceAndCallsNothingMore) {
    std::atomic<int> calls{0};
    // Each round destroys both listeners at its end, with no input sent. A listener that survived
    // any of the 20 rounds would count the Escape or the click sent after the loop; a destructor
    // that waited for another event would hang here.
    for (int i = 0; i < 20; ++i) {
        auto listener = desktop_->start_keyboard_listener([&](KeyId, bool) { ++calls; });
        auto mouse = desktop_->start_mouse_listener([&](int, int, MouseButton, bool) { ++calls; });
        ASSERT_NE(listener, nullptr);
        ASSERT_NE(mouse, nullptr);
    }
    ASSERT_EQ(xdotool({"key", "Escape", "click", "1"}), 0);
    // Gives a late callback time to arrive, since there is no event to wait for. The counter is
    // declared outside the loop, so it is still alive for such a call.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace mirla
