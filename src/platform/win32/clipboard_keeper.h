#pragma once
#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/win32/clipboard_owner.h"
#include "platform/win32/clipboard_snapshot.h"

namespace mirla::win32 {

// The client's clipboard writes, and the user's content they replaced. A write that keeps the old
// content notes the clipboard's sequence number after it; the old content goes back only while that
// number is unchanged, so a copy the user made in between is never overwritten. Safe from any thread.
class ClipboardKeeper {
  public:
    // Puts `utf8` on the clipboard (see set_clipboard_text); with `keep_old`, what it held before is
    // kept for put_back_old. A clipboard that cannot be read is not written either: the user's content
    // is never replaced by one that cannot come back. Never fails.
    bool write(const std::string& utf8, bool keep_old);

    // Puts back what the last keeping write replaced, unless the clipboard changed since; the kept copy
    // is given up either way. Nothing happens when there is none. Never fails.
    void put_back_old();

  private:
    HWND owner_window();

    struct Kept {
        ClipboardSnapshot snapshot;
        DWORD sequence;
    };
    std::mutex mutex_;
    std::unique_ptr<ClipboardOwner> owner_;
    std::optional<Kept> kept_;
};

}  // namespace mirla::win32
