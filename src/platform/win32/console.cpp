#include "platform/console.h"

#include <windows.h>
// windows.h first: the CRT's descriptor calls below sit beside it.
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/win32/win_error.h"

namespace mirla {
namespace {

// A GUI process started from Explorer or a shortcut has no console and null standard handles; a
// redirection gives a file or pipe handle even without a console. A launcher that hands over the null
// device gives a character device that is no console: nobody would read it.
bool usable(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    switch (GetFileType(h)) {
        case FILE_TYPE_DISK:
        case FILE_TYPE_PIPE:
            return true;
        case FILE_TYPE_CHAR: {
            DWORD mode = 0;
            return GetConsoleMode(h, &mode) != 0;
        }
        default:
            return false;
    }
}

std::string crt_error() { return std::strerror(errno); }

}  // namespace

bool standard_streams_usable() { return usable(STD_OUTPUT_HANDLE) && usable(STD_ERROR_HANDLE); }

bool redirect_standard_streams(const std::filesystem::path& file, std::string& error) {
    // Text mode, so that every line end becomes CR LF as the platform's text files have it. Standard
    // error gets a descriptor of its own first (a GUI process may have none), which then becomes a copy
    // of standard output's: one open file, one position, the lines of both in the order written.
    if (!_wfreopen(file.c_str(), L"a", stdout) || !_wfreopen(file.c_str(), L"a", stderr)) {
        error = crt_error();
        return false;
    }
    if (_dup2(_fileno(stdout), _fileno(stderr)) != 0) {
        error = crt_error();
        return false;
    }
    // Whatever writes through the Win32 handles (and any child process) reaches the same file.
    const auto out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    const auto err = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr)));
    if (!SetStdHandle(STD_OUTPUT_HANDLE, out) || !SetStdHandle(STD_ERROR_HANDLE, err)) {
        error = win32::error_text(GetLastError());
        return false;
    }
    return true;
}

}  // namespace mirla
