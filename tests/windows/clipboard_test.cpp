#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/desktop.h"
#include "platform/win32/clipboard_text.h"
#include "platform/win32/win_error.h"
#include "win_test_support.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;

// The clipboard's CF_UNICODETEXT as UTF-8, read the way a pasting application does; none when it holds none.
std::optional<std::string> clipboard_text() {
    if (!OpenClipboard(nullptr)) return std::nullopt;
    std::optional<std::string> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = win32::narrow(units);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// The DWORD held in a registered clipboard format; none when the clipboard holds no such format.
std::optional<DWORD> clipboard_dword(const wchar_t* format_name) {
    const UINT format = RegisterClipboardFormatW(format_name);
    if (!format || !OpenClipboard(nullptr)) return std::nullopt;
    std::optional<DWORD> value;
    if (HANDLE data = GetClipboardData(format)) {
        if (GlobalSize(data) >= sizeof(DWORD)) {
            if (const auto* held = static_cast<const DWORD*>(GlobalLock(data))) {
                value = *held;
                GlobalUnlock(data);
            }
        }
    }
    CloseClipboard();
    return value;
}

// Line feeds arrive as CR LF, which Windows controls expect; the text stays out of the clipboard
// history and the cloud clipboard.
TEST(Win32Clipboard, SetTextReadsBackAsUnicodeText) {
    auto desktop = make_desktop();
    const std::pair<std::string, std::string> cases[] = {
        {"eerste", "eerste"},
        {"café — \xF0\x9F\x98\x80\r\nregel twee", "café — \xF0\x9F\x98\x80\r\nregel twee"},
        {"een\ntwee\n", "een\r\ntwee\r\n"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(desktop->set_clipboard(text));
        EXPECT_EQ(clipboard_text(), expected);
        EXPECT_EQ(clipboard_dword(L"CanIncludeInClipboardHistory"), DWORD{0});
        EXPECT_EQ(clipboard_dword(L"CanUploadToCloudClipboard"), DWORD{0});
        // A window of the client's own owns it: with no owner, SetClipboardData may fail on Windows.
        DWORD owner_process = 0;
        GetWindowThreadProcessId(GetClipboardOwner(), &owner_process);
        EXPECT_EQ(owner_process, GetCurrentProcessId());
    }
}

// Another application holds the clipboard open (another thread of this test, with a window of its own).
class ClipboardHolder {
  public:
    explicit ClipboardHolder(std::string content) {
        std::promise<void> opened;
        thread_ = std::thread([this, content, &opened] {
            window_ =
                CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
            win32::set_clipboard_text(window_, content, 0ms);
            OpenClipboard(window_);
            opened.set_value();
            test::pump_until([this] { return release_.load(); }, 30s);
            CloseClipboard();
            DestroyWindow(window_);
        });
        opened.get_future().wait();
    }
    ~ClipboardHolder() {
        release();
        thread_.join();
    }
    void release() { release_ = true; }

  private:
    HWND window_ = nullptr;
    std::atomic<bool> release_{false};
    std::thread thread_;
};

TEST(Win32Clipboard, HeldByAnotherApplicationGivesFalseAndLosesNothing) {
    auto desktop = make_desktop();
    {
        ClipboardHolder holder("van een ander");
        EXPECT_FALSE(desktop->set_clipboard("van Mirla"));
    }
    EXPECT_EQ(clipboard_text(), "van een ander");
    EXPECT_TRUE(desktop->set_clipboard("van Mirla"));
    EXPECT_EQ(clipboard_text(), "van Mirla");
}

TEST(Win32Clipboard, ReleasedWithinTheBoundIsWaitedFor) {
    auto desktop = make_desktop();
    ClipboardHolder holder("kort vastgehouden");
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        holder.release();
    });
    EXPECT_TRUE(desktop->set_clipboard("na het wachten"));
    releaser.join();
    EXPECT_EQ(clipboard_text(), "na het wachten");
}

TEST(Win32Clipboard, UsableFromAnyThread) {
    auto desktop = make_desktop();
    std::vector<std::thread> writers;
    std::atomic<int> succeeded{0};
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([&, i] {
            if (desktop->set_clipboard("draad " + std::to_string(i))) ++succeeded;
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(succeeded.load(), 4);
    const auto text = clipboard_text();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("draad ", 0), 0u) << *text;
}

}  // namespace
}  // namespace mirla
