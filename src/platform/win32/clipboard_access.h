#pragma once
#include <windows.h>

#include <chrono>
#include <cstddef>

namespace mirla::win32 {

// Opens the clipboard for `owner`, retrying while another application holds it open, until `wait` has
// passed.
bool open_clipboard(HWND owner, std::chrono::milliseconds wait);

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
    GlobalBlock(const void* bytes, std::size_t size);
    ~GlobalBlock() { reset(); }
    GlobalBlock(GlobalBlock&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    GlobalBlock& operator=(GlobalBlock&&) = delete;
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    bool ready() const { return block_ != nullptr; }
    // Hands the block to the opened clipboard; it is the system's once this succeeds.
    bool put_on_clipboard(UINT format);

  private:
    void reset();
    HGLOBAL block_;
};

}  // namespace mirla::win32
