#include "platform/win32/clipboard_keeper.h"

#include <exception>

#include "core/log.h"
#include "platform/win32/clipboard_text.h"

namespace mirla::win32 {
namespace {

using namespace std::chrono_literals;

// Clipboard managers and the applications that paste hold the clipboard open for milliseconds; one that
// holds it longer than this is stuck, and the text is typed instead.
constexpr auto kClipboardWait = 250ms;

}  // namespace

HWND ClipboardKeeper::owner_window() {
    // A window that could not be made is tried again at the next write.
    if (!owner_ || !owner_->window()) owner_ = std::make_unique<ClipboardOwner>();
    return owner_->window();
}

bool ClipboardKeeper::write(const std::string& utf8, bool keep_old) {
    try {
        std::lock_guard lock(mutex_);
        kept_.reset();
        const HWND owner = owner_window();
        if (!owner) return false;
        std::optional<ClipboardSnapshot> old;
        if (keep_old) {
            old = take_clipboard_snapshot(owner, kClipboardWait);
            if (!old) return false;
        }
        if (!set_clipboard_text(owner, utf8, kClipboardWait)) return false;
        if (old) kept_ = Kept{std::move(*old), GetClipboardSequenceNumber()};
        return true;
    } catch (const std::exception& e) {
        log_line(std::string("[!] klembord: ") + e.what());
        return false;
    }
}

void ClipboardKeeper::put_back_old() {
    try {
        std::lock_guard lock(mutex_);
        if (!kept_) return;
        const Kept kept = std::move(*kept_);
        kept_.reset();
        if (GetClipboardSequenceNumber() != kept.sequence) {
            log_line("[i] klembord: intussen gewijzigd, niet teruggezet");
            return;
        }
        const HWND owner = owner_window();
        if (!owner || !restore_clipboard_snapshot(owner, kept.snapshot, kClipboardWait)) {
            log_line("[!] klembord: de vorige inhoud kon niet worden teruggezet");
        }
    } catch (const std::exception& e) {
        log_line(std::string("[!] klembord terugzetten: ") + e.what());
    }
}

}  // namespace mirla::win32
