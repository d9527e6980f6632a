#include "platform/environment.h"

#include <windows.h>

#include "platform/win32/win_error.h"

namespace mirla {

// The C runtime's narrow environment is in the ANSI code page and loses what it cannot represent; the
// wide one is the process's own.
std::optional<std::string> environment_variable(const std::string& name) {
    const std::wstring wide_name = win32::widen(name);
    std::wstring value(64, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // Too small a buffer: n is the size needed, terminator included.
        if (n >= value.size()) {
            value.resize(n);
            continue;
        }
        value.resize(n);
        return win32::narrow(value);
    }
}

}  // namespace mirla
