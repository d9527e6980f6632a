// The real UI Automation client against a window of this process. Wine 8 registers no UI Automation
// client; there the test is skipped with that reason rather than passing.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "platform/ui_automation.h"

namespace mirla {
namespace {

struct WindowDeleter {
    void operator()(HWND window) const noexcept { DestroyWindow(window); }
};
using Window = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

TEST(WindowsUiAutomation, FocusedEditIsAnEditControl_SkippedWhereWineHasNoClient) {
    std::unique_ptr<UiAutomationClient> client = make_ui_automation_client();
    if (!client) GTEST_SKIP() << "no UI Automation client on this system (Wine has none)";

    Window frame(CreateWindowExW(0, L"STATIC", L"mirla uia", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(frame);
    Window edit(CreateWindowExW(0, L"EDIT", L"inhoud", WS_CHILD | WS_VISIBLE, 0, 0, 200, 20, frame.get(),
                                nullptr, GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(edit);
    SetForegroundWindow(frame.get());
    SetFocus(edit.get());

    std::unique_ptr<UiElement> focused = client->focused_element();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->control_type_name(), "EditControl");
    EXPECT_EQ(focused->value(), "inhoud");
    EXPECT_FALSE(focused->is_password());
    EXPECT_EQ(focused->native_window_handle(), reinterpret_cast<std::uintptr_t>(edit.get()));
}

}  // namespace
}  // namespace mirla
