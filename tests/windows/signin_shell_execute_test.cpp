#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/browser.h"

namespace mirla {
namespace {

constexpr const wchar_t* SCHEME_KEY = L"mirla-test-url";

// A URL scheme of the test's own in the classes of this Wine prefix (Wine 8 does not look in the user's
// HKCU\Software\Classes for them), whose handler writes the URL it was given
// to a file: what ShellExecuteW hands on can be observed without a browser.
class TestUrlHandler {
  public:
    explicit TestUrlHandler(const std::wstring& record) {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CLASSES_ROOT, SCHEME_KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        set(key, nullptr, L"URL:Mirla test");
        set(key, L"URL Protocol", L"");
        RegCloseKey(key);
        HKEY command = nullptr;
        RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::wstring(SCHEME_KEY) + L"\\shell\\open\\command").c_str(), 0,
                        nullptr, 0, KEY_WRITE, nullptr, &command, nullptr);
        set(command, nullptr, L"C:\\windows\\system32\\cmd.exe /c echo %1>\"" + record + L"\"");
        RegCloseKey(command);
    }
    ~TestUrlHandler() { RegDeleteTreeW(HKEY_CLASSES_ROOT, SCHEME_KEY); }
    TestUrlHandler(const TestUrlHandler&) = delete;
    TestUrlHandler& operator=(const TestUrlHandler&) = delete;

  private:
    static void set(HKEY key, const wchar_t* name, const std::wstring& value) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
};

std::string read_file(const std::wstring& path) {
    std::ifstream in{std::filesystem::path(path)};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Win32Browser, TheUrlReachesTheSchemesHandler) {
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring record = std::wstring(folder) + L"mirla-shell-execute.txt";
    DeleteFileW(record.c_str());
    TestUrlHandler handler(record);

    std::string error;
    ASSERT_TRUE(open_in_browser("mirla-test-url:app?code=a/b%2Bc", error)) << error;

    std::string seen;
    for (int i = 0; i < 200 && seen.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = read_file(record);
    }
    EXPECT_EQ(seen.substr(0, seen.find_first_of("\r\n")), "mirla-test-url:app?code=a/b%2Bc");
    DeleteFileW(record.c_str());
}

TEST(Win32Browser, AUrlWithoutAHandlerIsAnError) {
    std::string error;
    EXPECT_FALSE(open_in_browser("mirla-no-such-scheme:x", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace mirla
