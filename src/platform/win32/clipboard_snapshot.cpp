#include "platform/win32/clipboard_snapshot.h"

#include <cstring>
#include <exception>
#include <string>

#include "core/log.h"
#include "platform/win32/clipboard_access.h"

namespace mirla::win32 {
namespace {

// An image or a long document copied by the user is kept; a content larger than this is more memory
// than putting it back is worth, and the clipboard then keeps the dictation.
constexpr std::size_t kMostBytesKept = std::size_t{256} << 20;

// The bytes of one format's global block; none when the owner did not render it or it cannot be read.
std::optional<std::vector<std::byte>> read_format(UINT format) {
    HANDLE data = GetClipboardData(format);
    if (!data) return std::nullopt;
    const SIZE_T size = GlobalSize(data);
    // An empty block cannot be put back: a null one would announce delayed rendering instead.
    if (size == 0) return std::nullopt;
    const void* source = GlobalLock(data);
    if (!source) return std::nullopt;
    std::vector<std::byte> bytes(size);
    std::memcpy(bytes.data(), source, size);
    GlobalUnlock(data);
    return bytes;
}

// The system makes a bitmap and its palette again from a device-independent image put back.
bool comes_back_from_a_dib(UINT format) {
    return (format == CF_BITMAP || format == CF_PALETTE) &&
           (IsClipboardFormatAvailable(CF_DIB) || IsClipboardFormatAvailable(CF_DIBV5));
}

}  // namespace

bool is_copyable_format(UINT format) {
    switch (format) {
        case CF_BITMAP:
        case CF_METAFILEPICT:  // its block holds a metafile handle
        case CF_PALETTE:
        case CF_ENHMETAFILE:
        case CF_OWNERDISPLAY:
        case CF_DSPBITMAP:
        case CF_DSPMETAFILEPICT:
        case CF_DSPENHMETAFILE:
            return false;
        default:
            // The system neither frees nor copies what an application puts in these ranges.
            return format != 0 && !(format >= CF_PRIVATEFIRST && format <= CF_GDIOBJLAST);
    }
}

std::optional<ClipboardSnapshot> take_clipboard_snapshot(HWND owner, std::chrono::milliseconds wait) {
    try {
        if (!open_clipboard(owner, wait)) return std::nullopt;
        const ClipboardCloser closer;
        ClipboardSnapshot snapshot;
        std::size_t total = 0;
        for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
            if (!is_copyable_format(format)) {
                if (comes_back_from_a_dib(format)) continue;
                log_line("[i] klembord: inhoud (formaat " + std::to_string(format) +
                         ") kan niet worden bewaard; de tekst wordt getypt");
                return std::nullopt;
            }
            auto bytes = read_format(format);
            if (!bytes) {
                log_line("[i] klembord: formaat " + std::to_string(format) +
                         " niet leesbaar; de tekst wordt getypt");
                return std::nullopt;
            }
            total += bytes->size();
            if (total > kMostBytesKept) {
                log_line("[i] klembord: inhoud te groot om te bewaren; de tekst wordt getypt");
                return std::nullopt;
            }
            snapshot.formats.push_back({format, std::move(*bytes)});
        }
        return snapshot;
    } catch (const std::exception& e) {
        log_line(std::string("[!] klembord bewaren: ") + e.what());
        return std::nullopt;
    }
}

bool restore_clipboard_snapshot(HWND owner, const ClipboardSnapshot& snapshot,
                                std::chrono::milliseconds wait) {
    try {
        std::vector<GlobalBlock> blocks;
        blocks.reserve(snapshot.formats.size());
        for (const auto& format : snapshot.formats) {
            blocks.emplace_back(format.bytes.data(), format.bytes.size());
            if (!blocks.back().ready()) return false;
        }
        if (!open_clipboard(owner, wait)) return false;
        const ClipboardCloser closer;
        if (!EmptyClipboard()) return false;
        bool all = true;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            all = blocks[i].put_on_clipboard(snapshot.formats[i].id) && all;
        }
        return all;
    } catch (const std::exception& e) {
        log_line(std::string("[!] klembord terugzetten: ") + e.what());
        return false;
    }
}

}  // namespace mirla::win32
