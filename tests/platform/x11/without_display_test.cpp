#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/desktop.h"

namespace mirla {
namespace {

// A session without X (a console, a broken $DISPLAY): every operation answers plainly and nothing ends
// the process.
TEST(DesktopWithoutDisplay, RefusesListenersAndAnswersEveryCallPlainly) {
    setenv("DISPLAY", ":99999", 1);
    auto desktop = make_desktop();
    EXPECT_EQ(desktop->start_keyboard_listener([](KeyId, bool) {}), nullptr);
    EXPECT_EQ(desktop->start_mouse_listener([](int, int, MouseButton, bool) {}), nullptr);
    EXPECT_EQ(desktop->active_process_name(), "");
    EXPECT_FALSE(desktop->set_clipboard("tekst"));  // no Qt application either

    auto synthesiser = desktop->make_synthesiser();
    ASSERT_NE(synthesiser, nullptr);
    synthesiser->paste_shortcut();
    synthesiser->type_text("niets te zien");
}

}  // namespace
}  // namespace mirla
