#include "platform/win32/foreground_process.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/desktop.h"
#include "platform/win32/win_error.h"
#include "win_test_support.h"

namespace mirla {
namespace {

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
    EXPECT_EQ(name, "win32_foreground_process_test.exe");
}

// Another process in the foreground: its executable is named, through the process handle of that process.
TEST(Win32ForegroundProcess, NamesAnotherProcessInTheForeground) {
    wchar_t windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(windows, length) + L"\\notepad.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &child))
        << win32::error_text(GetLastError());
    const bool in_front = test::pump_until(
        [&] {
            DWORD owner = 0;
            GetWindowThreadProcessId(GetForegroundWindow(), &owner);
            return owner == child.dwProcessId;
        },
        std::chrono::seconds(10));
    const std::string name = make_desktop()->active_process_name();
    TerminateProcess(child.hProcess, 0);
    WaitForSingleObject(child.hProcess, 5000);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    ASSERT_TRUE(in_front);
    EXPECT_EQ(name, "notepad.exe");
}

TEST(Win32ForegroundProcess, FileNameIsTheTextAfterTheLastSeparator) {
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
