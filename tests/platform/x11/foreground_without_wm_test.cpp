#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/desktop.h"
#include "support/child_process.h"
#include "support/desktop/desktop_support.h"
#include "support/temp_home.h"

// Xlib's macros (None, Bool, Status) break gtest's templates, so Xlib comes after everything else.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::poll_until;

std::string executable_of(const std::string& pid) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + pid + "/exe", error).filename().string();
}

// Windows of this test's own, on a connection of its own, with no window manager to move the focus.
class ForegroundWithoutWindowManager : public testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(display_, nullptr); }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
    }

    Window make_window(Window parent) {
        const Window w = XCreateSimpleWindow(display_, parent, 10, 10, 100, 100, 0, 0, 0);
        XMapWindow(display_, w);
        return w;
    }
    void focus(Window w) {
        XSetInputFocus(display_, w, RevertToNone, CurrentTime);
        XSync(display_, False);
    }

    Display* display_ = XOpenDisplay(nullptr);
    std::unique_ptr<Desktop> desktop_ = make_desktop();
};

TEST_F(ForegroundWithoutWindowManager, ApplicationThatTookTheInputFocusIsNamed) {
    test::TempHome home;
    test::ChildProcess target(
        test::text_target_program(),
        {.env = {"TEXT_TARGET_REPORT=" + (home.path() / "field.txt").string()}, .stdout_file = {}});
    EXPECT_TRUE(poll_until([&] { return desktop_->active_process_name() == "text_target"; }, 20s))
        << desktop_->active_process_name();
}

TEST_F(ForegroundWithoutWindowManager, WindowWithoutAPidPropertyIsNamedThroughTheXServer) {
    const Window w = make_window(DefaultRootWindow(display_));
    focus(w);
    EXPECT_EQ(desktop_->active_process_name(), executable_of("self"));
}

TEST_F(ForegroundWithoutWindowManager, FocusOnAChildWindowIsNamedByItsTopLevelsPid) {
    // pid 1 is surely another executable than this test's, so the answer cannot come from the server's
    // record of this connection.
    const std::string init = executable_of("1");
    if (init.empty()) GTEST_SKIP() << "/proc/1/exe is not readable here";
    const Window top = make_window(DefaultRootWindow(display_));
    const unsigned long pid = 1;
    XChangeProperty(display_, top, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    const Window child = make_window(top);
    focus(child);
    EXPECT_EQ(desktop_->active_process_name(), init);
}

TEST_F(ForegroundWithoutWindowManager, NoFocusOrAVanishedWindowGivesTheEmptyName) {
    focus(None);
    EXPECT_EQ(desktop_->active_process_name(), "");

    const Window w = make_window(DefaultRootWindow(display_));
    focus(w);
    XDestroyWindow(display_, w);  // the focus then reverts to none
    XSync(display_, False);
    EXPECT_EQ(desktop_->active_process_name(), "");
}

}  // namespace
}  // namespace mirla
