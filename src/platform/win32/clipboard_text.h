#pragma once
#include <windows.h>

#include <chrono>
#include <string>

namespace mirla::win32 {

// Replaces the clipboard's content by `utf8` as CF_UNICODETEXT, with `owner` as the clipboard's owner,
// and keeps it out of the clipboard history and the cloud clipboard: dictated text is the user's own
// words, and neither place is where they asked it to go. While another application holds the clipboard
// open, the opening is retried until `wait` has passed; false then, and false when any step fails. A
// text that could not be prepared leaves the clipboard as it was. Never fails.
bool set_clipboard_text(HWND owner, const std::string& utf8, std::chrono::milliseconds wait);

// The text as Windows controls expect it on the clipboard: every line feed not yet preceded by a
// carriage return gets one.
std::wstring with_crlf_line_ends(const std::wstring& text);

}  // namespace mirla::win32
