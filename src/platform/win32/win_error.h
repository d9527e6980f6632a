#pragma once
#include <windows.h>

#include <string>

namespace mirla::win32 {

// The system's message for a Win32 or Winsock error code, as UTF-8. Never fails.
std::string error_text(DWORD code);

// UTF-16 from and to UTF-8.
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

}  // namespace mirla::win32
