/*
 * Checks which program Windows reports in the foreground, whether input can reach it, and whether
 * the focus can be handed to a chosen window. The windows are this process's own edit windows or
 * that of a helper program started for one test. Whatever waits for a window pumps this thread's
 * messages meanwhile. The foreground is shared by the whole desktop, so another program that takes
 * it during a run makes these tests fail.
 */
#include "platform/win32/foreground_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include "platform/desktop.h"
#include "platform/win32/integrity_level.h"
#include "platform/win32/win_error.h"
#include "win_test_support.h"

namespace mirla {
namespace {

// The path is built from the returned length, so the rest of the uninitialised buffer is never
// read.
std::string own_executable_name() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return win32::narrow(std::filesystem::path(std::wstring(path, length)).filename().wstring());
}

TEST(Win32ForegroundProcess, NamesTheExecutableOfTheForegroundWindow) {
    test::EditWindow window;
    ASSERT_TRUE(window.ready());
    ASSERT_EQ(GetForegroundWindow(), window.frame());
    const std::string name = make_desktop()->active_process_name();
    EXPECT_EQ(name, own_executable_name());
    // The literal ties the test to the name its executable is built under; renaming that means
    // changing this line.
    EXPECT_EQ(name, "win32_foreground_process_test.exe");
}

// Another process in the foreground: its executable is named, through the process handle of that
// process. The other process is a small program beside this test with a window of its own (a system
// program may hand its window to yet another process).
TEST(Win32ForegroundProcess, NamesAnotherProcessInTheForeground) {
    wchar_t own[MAX_PATH];
    const DWORD own_length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    const auto program =
        std::filesystem::path(std::wstring(own, own_length)).parent_path() / L"win32_foreground_window.exe";
    // With no application name given, CreateProcessW finds the program in the command line, where
    // an unquoted path would be split at a space. It may also write to that buffer, so the string
    // is not const.
    std::wstring command = L"\"" + program.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &child))
        << win32::error_text(GetLastError());
    const bool in_front = test::pump_until(
        [&] {
            // Stays 0 while no window is in front, which matches no child process.
            DWORD owner = 0;
            GetWindowThreadProcessId(GetForegroundWindow(), &owner);
            return owner == child.dwProcessId;
        },
        std::chrono::seconds(10));
    const std::string name = make_desktop()->active_process_name();
    // Its own rights are the test's: input to it is not dropped.
    const auto level = win32::foreground_integrity_level();
    const auto own_rights = win32::own_input_rights();
    // The child is ended and its handles closed before the first assertion on the results, since a
    // failing ASSERT returns at once and would leave it running.
    TerminateProcess(child.hProcess, 0);
    WaitForSingleObject(child.hProcess, 5000);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    ASSERT_TRUE(in_front);
    EXPECT_EQ(name, "win32_foreground_window.exe");
    ASSERT_TRUE(level);
    ASSERT_TRUE(own_rights);
    EXPECT_EQ(*level, own_rights->integrity_level);
    EXPECT_FALSE(win32::input_is_blocked(*own_rights, level));
}

WindowRef ref_of(HWND window) { return static_cast<WindowRef>(reinterpret_cast<std::uintptr_t>(window)); }

// Asked from a worker thread, as a paste from the history window asks, while this thread answers its
// windows' messages.
bool give_focus(Desktop& desktop, HWND window, std::chrono::milliseconds within) {
    auto answer = std::async(std::launch::async, [&] { return desktop.give_focus(ref_of(window), within); });
    // The pump gets five seconds more than the request itself, so that the request's own limit
    // runs out first; get() blocks without answering messages.
    test::pump_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                     within + std::chrono::seconds(5));
    return answer.get();
}

TEST(Win32ForegroundProcess, TheFocusGoesBackToTheWindowAskedForAndNeverToOneThatHasGone) {
    const std::unique_ptr<Desktop> desktop = make_desktop();
    // Closed before the other two open, so only its old handle value remains to ask for.
    HWND gone = nullptr;
    {
        test::EditWindow closed;
        gone = closed.frame();
    }
    test::EditWindow first, second;
    ASSERT_TRUE(second.ready());
    EXPECT_EQ(desktop->focused_window(), std::optional<WindowRef>(ref_of(second.frame())));
    EXPECT_TRUE(give_focus(*desktop, first.frame(), std::chrono::seconds(5)));
    EXPECT_EQ(GetForegroundWindow(), first.frame());
    EXPECT_EQ(desktop->focused_window(), std::optional<WindowRef>(ref_of(first.frame())));
    EXPECT_FALSE(give_focus(*desktop, gone, std::chrono::seconds(1)));
    EXPECT_EQ(GetForegroundWindow(), first.frame());
}

TEST(Win32ForegroundProcess, FileNameIsTheTextAfterTheLastSeparator) {
    // Either slash separates, a bare name comes back whole, and a path ending in a separator gives
    // an empty name.
    const std::pair<std::wstring_view, std::wstring_view> cases[] = {
        {L"C:\\Program Files\\Notepad++\\notepad++.exe", L"notepad++.exe"},
        {L"\\\\?\\C:\\very\\long\\path\\app.exe", L"app.exe"},
        {L"C:/mixed\\separators/tool.exe", L"tool.exe"},
        {L"bare.exe", L"bare.exe"},
        {L"C:\\trailing\\", L""},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(win32::file_name_of(path), expected);
}

}  // namespace
}  // namespace mirla
