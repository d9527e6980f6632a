#pragma once
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace mirla::win32 {

// A copy of what the clipboard held, format by format, that can be put back later. Only formats whose
// data is a plain global memory block are kept: text in every form, DIB images, file lists (CF_HDROP)
// and the registered formats of applications (HTML, RTF, their private ones). GDI handles (bitmaps,
// palettes, metafiles), owner-display formats and the private and GDI-object ranges cannot be copied
// as bytes and are left out; CF_BITMAP is one the system makes again from a kept CF_DIB.
struct ClipboardSnapshot {
    struct Format {
        UINT id;
        std::vector<std::byte> bytes;
    };
    std::vector<Format> formats;
};

// Whether the clipboard's data in `format` is a global memory block that can be copied as bytes.
bool is_copyable_format(UINT format);

// Reads the clipboard opened for `owner` (waiting as set_clipboard_text does). None when it cannot be
// opened, or when it holds more than a copy is worth keeping; an empty clipboard is an empty snapshot.
// A delayed-rendered format whose owner does not render it is left out. Never fails.
std::optional<ClipboardSnapshot> take_clipboard_snapshot(HWND owner, std::chrono::milliseconds wait);

// Replaces the clipboard's content by `snapshot`. Every block is prepared before the clipboard is
// emptied, so a failed allocation leaves it as it was. False when any step fails. Never fails.
bool restore_clipboard_snapshot(HWND owner, const ClipboardSnapshot& snapshot, std::chrono::milliseconds wait);

}  // namespace mirla::win32
