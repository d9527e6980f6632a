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

// A movable global block until the system takes it.
class GlobalBlock {
  public:
    explicit GlobalBlock(std::size_t bytes) : block_(GlobalAlloc(GMEM_MOVEABLE, bytes)) {}
    ~GlobalBlock() {
        if (block_) GlobalFree(block_);
    }
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    HGLOBAL get() const { return block_; }
    void release() { block_ = nullptr; }

  private:
    HGLOBAL block_;
};

bool fill(const GlobalBlock& block, const std::wstring& text) {
    void* target = GlobalLock(block.get());
    if (!target) return false;
    std::memcpy(target, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(block.get());
    return true;
}

}  // namespace

bool set_clipboard_text(HWND owner, const std::string& utf8, std::chrono::milliseconds wait) {
    const std::wstring text = widen(utf8);
    if (!open_clipboard(owner, wait)) return false;
    const ClipboardCloser closer;
    EmptyClipboard();
    GlobalBlock block((text.size() + 1) * sizeof(wchar_t));
    if (!block.get() || !fill(block, text)) return false;
    if (!SetClipboardData(CF_UNICODETEXT, block.get())) return false;
    block.release();  // the system owns it now
    return true;
}

}  // namespace mirla::win32
