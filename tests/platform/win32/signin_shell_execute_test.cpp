#include <gtest/gtest.h>
// clang-format off
// shellapi.h needs the types of windows.h declared before it.
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/browser.h"

namespace mirla {
namespace {

constexpr const wchar_t* kSchemeKey = L"Software\\Classes\\mirla-test-url";

// A URL scheme of the test's own in the user's classes, whose handler writes the URL it was given to a
// file: whether the shell was handed a URL can be observed without a browser. Every registry step is
// checked; the key is removed again at the end.
class TestUrlHandler {
  public:
    explicit TestUrlHandler(const std::wstring& record) {
        ok_ = create(kSchemeKey, nullptr, L"URL:Mirla test") && create(kSchemeKey, L"URL Protocol", L"") &&
              create(std::wstring(kSchemeKey) + L"\\shell\\open\\command", nullptr,
                     L"C:\\windows\\system32\\cmd.exe /c echo %1>\"" + record + L"\"");
    }
    ~TestUrlHandler() { RegDeleteTreeW(HKEY_CURRENT_USER, kSchemeKey); }
    TestUrlHandler(const TestUrlHandler&) = delete;
    TestUrlHandler& operator=(const TestUrlHandler&) = delete;
    bool ok() const { return ok_; }

  private:
    static bool create(const std::wstring& path, const wchar_t* name, const std::wstring& value) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return false;
        const LONG set = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        return set == ERROR_SUCCESS;
    }
    bool ok_ = false;
};

std::string read_file(const std::wstring& path) {
    std::ifstream in{std::filesystem::path(path)};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first line the handler wrote, once it has; empty when nothing came within `tries` * 50 ms.
std::string recorded_url(const std::wstring& record, int tries) {
    std::string seen;
    for (int i = 0; i < tries && seen.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = read_file(record);
    }
    return seen.substr(0, seen.find_first_of("\r\n"));
}

// The shell runs whatever it is handed: other protocols' handlers, programs, files. Only web addresses
// may reach it.
TEST(Win32Browser, RefusesWhatIsNoWebAddress) {
    for (const char* url : {"mirla-test-url:app?code=x", "C:\\windows\\system32\\cmd.exe", "calc.exe",
                            "file:///C:/windows/system32/cmd.exe"}) {
        std::string error;
        EXPECT_FALSE(open_in_browser(url, error)) << url;
        EXPECT_FALSE(error.empty()) << url;
    }
}

// The test's own scheme, with a handler that demonstrably works, shows that a refused URL never arrives.
TEST(Win32Browser, ARefusedUrlNeverReachesItsHandler) {
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring record = std::wstring(folder) + L"mirla-shell-execute.txt";
    DeleteFileW(record.c_str());
    TestUrlHandler handler(record);
    ASSERT_TRUE(handler.ok());
    std::string error;
    EXPECT_FALSE(open_in_browser("mirla-test-url:app?code=a/b%2Bc", error));
    const std::string reached = recorded_url(record, 20);
    // The handler must demonstrably work for its silence to mean anything: the shell is asked directly.
    ShellExecuteW(nullptr, L"open", L"mirla-test-url:direct", nullptr, nullptr, SW_HIDE);
    const std::string direct = recorded_url(record, 100);
    DeleteFileW(record.c_str());
    EXPECT_EQ(reached, "");
    if (direct != "mirla-test-url:direct")
        GTEST_SKIP() << "this system does not read the user's URL classes (Wine does not)";
}

}  // namespace
}  // namespace mirla
