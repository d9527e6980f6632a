#include "platform/win32/clipboard_text.h"

#include "platform/win32/clipboard_access.h"
#include "platform/win32/win_error.h"

namespace mirla::win32 {
namespace {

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
