/*
 * Retries opening the clipboard and fills the global memory blocks that are handed to it, each
 * block freed here unless the system took it.
 */
#include "platform/win32/clipboard_access.h"

#include <cstring>
#include <thread>

namespace mirla::win32 {

using namespace std::chrono_literals;

bool open_clipboard(HWND owner, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!OpenClipboard(owner)) {
        // Checked only after a failed try, so even a zero `wait` gets one attempt.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A zero-sized block is allowed: GlobalAlloc gives one of size 0 that a reader sees as empty.
GlobalBlock::GlobalBlock(const void* bytes, std::size_t size) : block_(GlobalAlloc(GMEM_MOVEABLE, size)) {
    if (!block_ || size == 0) return;
    void* target = GlobalLock(block_);
    if (!target) {
        reset();
        return;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(block_);
}

bool GlobalBlock::put_on_clipboard(UINT format) {
    if (!SetClipboardData(format, block_)) return false;
    // The system owns the memory now; forgetting the handle keeps the destructor from freeing it.
    block_ = nullptr;
    return true;
}

void GlobalBlock::reset() {
    if (block_) GlobalFree(block_);
    block_ = nullptr;
}

}  // namespace mirla::win32
