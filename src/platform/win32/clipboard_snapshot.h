#pragma once
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace mirla::win32 {

// A copy of what the clipboard held, format by format, that can be put back later. Only formats whose
// data is a plain global memory block can be kept: text in every form, DIB images, file lists (CF_HDROP)
// and the registered formats of applications (HTML, RTF, their private ones). GDI handles (bitmaps,
// palettes, metafiles), owner-display formats and the private and GDI-object ranges cannot be copied as
// bytes; CF_BITMAP and CF_PALETTE are ones the system makes again from a kept DIB.
struct ClipboardSnapshot {
    struct Format {
        UINT id;
        std::vector<std::byte> bytes;
    };
    std::vector<Format> formats;
};

// Whether the clipboard's data in `format` is a global memory block that can be copied as bytes.
bool is_copyable_format(UINT format);

// Reads the clipboard opened for `owner` (waiting as set_clipboard_text does); an empty clipboard is an
// empty snapshot. None, with a line in the log, when putting the copy back would lose part of the
// content: a format that cannot be copied and does not come back from a kept one (a metafile), a
// delayed-rendered format whose owner does not render it, or more than a copy is worth keeping; and
// none when the clipboard cannot be opened. Never fails.
std::optional<ClipboardSnapshot> take_clipboard_snapshot(HWND owner, std::chrono::milliseconds wait);

// Replaces the clipboard's content by `snapshot`. Every block is prepared before the clipboard is
// emptied, so a failed allocation leaves it as it was. False when any step fails. Never fails.
bool restore_clipboard_snapshot(HWND owner, const ClipboardSnapshot& snapshot,
                                std::chrono::milliseconds wait);

}  // namespace mirla::win32
