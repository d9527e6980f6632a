#include "platform/win32/clipboard_text.h"

#include <cstring>
#include <thread>

#include "platform/win32/win_error.h"

namespace mirla::win32 {
namespace {

using namespace std::chrono_literals;

constexpr auto kOpenRetryPause = 10ms;

// Opens the clipboard for `owner`, retrying while another application holds it open.
bool open_clipboard(HWND owner, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!OpenClipboard(owner)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kOpenRetryPause);
    }
    return true;
}

// Closes the opened clipboard on every way out.
struct ClipboardCloser {
    ClipboardCloser() = default;
    ClipboardCloser(const ClipboardCloser&) = delete;
    ClipboardCloser& operator=(const ClipboardCloser&) = delete;
    ~ClipboardCloser() { CloseClipboard(); }
};

// A movable global block holding a copy of `bytes`, until the system takes it.
class GlobalBlock {
  public:
    GlobalBlock(const void* bytes, std::size_t size) : block_(GlobalAlloc(GMEM_MOVEABLE, size)) {
        void* target = block_ ? GlobalLock(block_) : nullptr;
        if (!target) {
            reset();
            return;
        }
        std::memcpy(target, bytes, size);
        GlobalUnlock(block_);
    }
    ~GlobalBlock() { reset(); }
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    bool ready() const { return block_ != nullptr; }
    // Hands the block to the clipboard; it is the system's once this succeeds.
    bool put_on_clipboard(UINT format) {
        if (!SetClipboardData(format, block_)) return false;
        block_ = nullptr;
        return true;
    }

  private:
    void reset() {
        if (block_) GlobalFree(block_);
        block_ = nullptr;
    }
    HGLOBAL block_;
};

// The documented formats by which clipboard history and the cloud clipboard skip a content: a DWORD 0.
struct PrivacyFormats {
    UINT history = RegisterClipboardFormatW(L"CanIncludeInClipboardHistory");
    UINT cloud = RegisterClipboardFormatW(L"CanUploadToCloudClipboard");
};

}  // namespace

std::wstring with_crlf_line_ends(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out.push_back(L'\r');
        out.push_back(text[i]);
    }
    return out;
}

bool set_clipboard_text(HWND owner, const std::string& utf8, std::chrono::milliseconds wait) {
    const std::wstring text = with_crlf_line_ends(widen(utf8));
    static const PrivacyFormats privacy;
    const DWORD no = 0;
    // Everything is prepared before the clipboard is emptied, so a failed allocation leaves the
    // user's clipboard as it was.
    GlobalBlock content(text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalBlock not_in_history(&no, sizeof no);
    GlobalBlock not_in_cloud(&no, sizeof no);
    if (!content.ready() || !not_in_history.ready() || !not_in_cloud.ready()) return false;
    if (!open_clipboard(owner, wait)) return false;
    const ClipboardCloser closer;
    EmptyClipboard();
    // A system that cannot register these formats (0) keeps no history to leave the text out of.
    if (privacy.history) not_in_history.put_on_clipboard(privacy.history);
    if (privacy.cloud) not_in_cloud.put_on_clipboard(privacy.cloud);
    return content.put_on_clipboard(CF_UNICODETEXT);
}

}  // namespace mirla::win32
