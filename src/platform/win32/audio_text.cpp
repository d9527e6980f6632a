#include "platform/audio_text.h"

#include <windows.h>

#include "platform/win32/win_error.h"

namespace mirla {

// A Unicode build of PortAudio hands out UTF-8; a build without UNICODE hands out the ANSI code page,
// which is UTF-8 only when the manifest asks for it. Text that is not UTF-8 is read as the ANSI page.
std::string audio_name_utf8(const char* name) {
    if (!name || !*name) return {};
    const std::string bytes(name);
    const int n = static_cast<int>(bytes.size());
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), n, nullptr, 0) > 0) return bytes;
    const int wide_n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, nullptr, 0);
    if (wide_n <= 0) return {};
    std::wstring wide(static_cast<size_t>(wide_n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, wide.data(), wide_n);
    return win32::narrow(wide);
}

}  // namespace mirla
