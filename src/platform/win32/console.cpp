#include "platform/console.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/win_error.h"

namespace mirla {
namespace {

// A GUI process started from Explorer or a shortcut has no console and null standard handles;
// a redirection gives a file or pipe handle even without a console.
bool usable(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

bool standard_streams_usable() { return usable(STD_OUTPUT_HANDLE) && usable(STD_ERROR_HANDLE); }

bool redirect_standard_streams(const std::filesystem::path& file, std::string& error) {
    // Text mode, so that every line end becomes CR LF as the platform's text files have it.
    if (!_wfreopen(file.c_str(), L"a", stdout) || !_wfreopen(file.c_str(), L"a", stderr)) {
        error = win32::error_text(GetLastError());
        return false;
    }
    return true;
}

}  // namespace mirla
