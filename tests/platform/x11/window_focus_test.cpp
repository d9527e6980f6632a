// Giving the focus back to a window, on a real X server: with a window manager (through its
// _NET_ACTIVE_WINDOW request) and without one (the X input focus itself); the same cases both ways.
#include <gtest/gtest.h>

#include <memory>

#include "platform/desktop.h"
#include "support/child_process.h"

// Xlib's macros (None, Bool, Status) break gtest's templates, so Xlib comes after everything else.
#include <X11/Xlib.h>

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::poll_until;

// Windows of this test's own, on a connection of its own, next to the backend's connections.
class WindowFocus : public testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(display_, nullptr); }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
    }

    // A mapped window, once the server (and a window manager, when one runs) shows it.
    Window make_window(Window parent = 0) {
        const Window w = XCreateSimpleWindow(display_, parent ? parent : DefaultRootWindow(display_), 10, 10,
                                             120, 80, 0, 0, 0);
        XStoreName(display_, w, "focus-test");
        XMapWindow(display_, w);
        XSync(display_, False);
        EXPECT_TRUE(poll_until(
            [&] {
                XWindowAttributes attributes{};
                return XGetWindowAttributes(display_, w, &attributes) && attributes.map_state == IsViewable;
            },
            10s));
        return w;
    }

    Window input_focus() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus;
    }

    Display* display_ = XOpenDisplay(nullptr);
    std::unique_ptr<Desktop> desktop_ = make_desktop();
};

TEST_F(WindowFocus, TheFocusGoesToTheWindowAskedForAndNeverToOneThatHasGone) {
    const Window first = make_window(), second = make_window();
    ASSERT_TRUE(desktop_->give_focus(second, 5s));
    EXPECT_EQ(input_focus(), second);
    EXPECT_EQ(desktop_->focused_window(), std::optional<WindowRef>(second));

    EXPECT_TRUE(desktop_->give_focus(first, 5s)) << "from another window";
    EXPECT_EQ(input_focus(), first);
    EXPECT_EQ(desktop_->focused_window(), std::optional<WindowRef>(first));

    // The focus resting on a child of the window counts as the window's own, and is left there.
    const Window child = make_window(first);
    XSetInputFocus(display_, child, RevertToParent, CurrentTime);
    XSync(display_, False);
    EXPECT_TRUE(desktop_->give_focus(first, 1s));
    EXPECT_EQ(input_focus(), child);

    XDestroyWindow(display_, second);
    XSync(display_, False);
    EXPECT_FALSE(desktop_->give_focus(second, 1s)) << "a window that has gone";
    EXPECT_TRUE(input_focus() == child || input_focus() == first) << "the focus stays where it was";
}

}  // namespace
}  // namespace mirla
