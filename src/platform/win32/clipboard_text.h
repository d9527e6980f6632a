#pragma once
#include <windows.h>

#include <chrono>
#include <string>

namespace mirla::win32 {

// Replaces the clipboard's content by `utf8` as CF_UNICODETEXT, with `owner` as the clipboard's owner.
// While another application holds the clipboard open, the opening is retried until `wait` has passed;
// false then, and false when any step fails. Never fails.
bool set_clipboard_text(HWND owner, const std::string& utf8, std::chrono::milliseconds wait);

}  // namespace mirla::win32
