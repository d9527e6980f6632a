#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "platform/desktop.h"
#include "platform/win32/clipboard_text.h"
#include "platform/win32/foreground_process.h"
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

// The user copies in another application: `text` and bytes of a registered format of that
// application's own, with a window of its own as the owner.
void user_copies(const std::string& text, const std::string& private_bytes = "") {
    const HWND window =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    ASSERT_TRUE(OpenClipboard(window));
    EmptyClipboard();
    const std::wstring units = win32::widen(text);
    const auto put = [](UINT format, const void* bytes, std::size_t size) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
        std::memcpy(GlobalLock(block), bytes, size);
        GlobalUnlock(block);
        if (!SetClipboardData(format, block)) GlobalFree(block);
    };
    put(CF_UNICODETEXT, units.c_str(), (units.size() + 1) * sizeof(wchar_t));
    if (!private_bytes.empty()) {
        put(RegisterClipboardFormatW(L"MirlaTestPrivate"), private_bytes.data(), private_bytes.size());
    }
    CloseClipboard();
    DestroyWindow(window);
}

std::optional<std::string> clipboard_private_bytes() {
    const UINT format = RegisterClipboardFormatW(L"MirlaTestPrivate");
    if (!OpenClipboard(nullptr)) return std::nullopt;
    std::optional<std::string> bytes;
    if (HANDLE data = GetClipboardData(format)) {
        if (const auto* held = static_cast<const char*>(GlobalLock(data))) {
            bytes = std::string(held, GlobalSize(data));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return bytes;
}

// A paste into an edit control, from the client's insertion thread while the edit's thread runs its
// messages. With restore the user's copy comes back whole, unless the user copied again while the
// paste was being served; without it the dictation stays.
TEST(Win32ClipboardRestore, PutsTheUsersCopyBackAfterAPasteUnlessChangedInBetween) {
    struct Case {
        bool restore;
        bool copy_in_between;
        const char* expected;
    };
    const Case cases[] = {
        {true, false, "van de gebruiker"},
        {true, true, "intussen gekopieerd"},
        {false, false, "het dictaat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.restore ? "restore" : "no restore") + (c.copy_in_between ? ", copy" : ""));
        auto desktop = make_desktop();
        desktop->use_paste_options({{}, c.restore});
        user_copies("van de gebruiker", std::string("\x01\x00"
                                                    "beeld\xff",
                                                    8));
        test::EditWindow window;
        ASSERT_TRUE(window.ready());
        ASSERT_TRUE(desktop->set_clipboard("het dictaat"));
        auto synthesiser = desktop->make_synthesiser();
        auto paste = std::async(std::launch::async, [&] { return synthesiser->paste_shortcut(); });
        test::pump_until([&] { return window.text() == L"het dictaat"; }, 5s);
        EXPECT_EQ(window.text(), L"het dictaat");
        if (c.copy_in_between) {
            ASSERT_EQ(paste.wait_for(0s), std::future_status::timeout)
                << "the paste was over before the copy";
            user_copies("intussen gekopieerd");
        }
        test::pump_until([&] { return paste.wait_for(0s) == std::future_status::ready; }, 5s);
        EXPECT_EQ(paste.get(), KeysOutcome::delivered);
        EXPECT_EQ(clipboard_text(), c.expected);
        if (c.restore && !c.copy_in_between) {
            EXPECT_EQ(clipboard_private_bytes(), std::string("\x01\x00"
                                                             "beeld\xff",
                                                             8));
            EXPECT_EQ(clipboard_dword(L"CanIncludeInClipboardHistory"), std::nullopt);
        }
    }
}

// A user's row for this test's own executable changes how the paste arrives: typed, it is the
// dictation even though the clipboard meanwhile holds something else; Shift+Insert pastes the clipboard.
TEST(Win32ClipboardRestore, AUserRowForTheProgramChangesThePasteMethod) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::string own = win32::narrow(std::wstring(win32::file_name_of(path)));
    for (char& ch : own) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::pair<PasteMethod, std::wstring> cases[] = {
        {PasteMethod::type, L"het dictaat"},
        {PasteMethod::shift_insert, L"intussen gekopieerd"},
    };
    for (const auto& [method, expected] : cases) {
        SCOPED_TRACE(static_cast<int>(method));
        auto desktop = make_desktop();
        desktop->use_paste_options({{{own, method}}, false});
        test::EditWindow window;
        ASSERT_TRUE(window.ready());
        ASSERT_TRUE(desktop->set_clipboard("het dictaat"));
        user_copies("intussen gekopieerd");
        EXPECT_EQ(desktop->make_synthesiser()->paste_shortcut(), KeysOutcome::delivered);
        test::pump_until([&] { return window.text() == expected; }, 5s);
        EXPECT_EQ(window.text(), expected);
    }
}

// A metafile is a GDI handle no copy can hold: rather than lose it, the clipboard is left alone and the
// write refused, so that the text is typed.
TEST(Win32ClipboardRestore, AContentThatCannotBeKeptWholeIsLeftAlone) {
    user_copies("met een tekening");
    const HWND window =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(OpenClipboard(window));
    HDC recorder = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(recorder);
    Rectangle(recorder, 0, 0, 10, 10);
    EXPECT_TRUE(SetClipboardData(CF_ENHMETAFILE, CloseEnhMetaFile(recorder)));
    CloseClipboard();
    auto desktop = make_desktop();
    desktop->use_paste_options({{}, true});
    EXPECT_FALSE(desktop->set_clipboard("het dictaat"));
    EXPECT_EQ(clipboard_text(), "met een tekening");
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_ENHMETAFILE));
    DestroyWindow(window);
}

}  // namespace
}  // namespace mirla
