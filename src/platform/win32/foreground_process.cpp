/*
 * Follows the foreground window to its process id, then to the image path, and keeps the last
 * component of that path. Each step that fails ends the lookup with an empty string.
 */
#include "platform/win32/foreground_process.h"

#include <windows.h>

#include <vector>

#include "platform/win32/unique_handle.h"
#include "platform/win32/win_error.h"

namespace mirla::win32 {
namespace {

// Long paths (\\?\ form) can exceed MAX_PATH; this is the longest path Windows has.
constexpr DWORD kPathBufferUnits = 32768;

}  // namespace

std::wstring_view file_name_of(std::wstring_view path) {
    const auto separator = path.find_last_of(L"\\/");
    return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

std::string foreground_process_name() {
    HWND window = GetForegroundWindow();
    if (!window) return {};
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    if (process_id == 0) return {};
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process) return {};
    std::vector<wchar_t> path(kPathBufferUnits);
    // In: the buffer's capacity. Out: the characters written, without the terminator, which is why
    // the view below is built from it.
    DWORD size = kPathBufferUnits;
    if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return {};
    return narrow(std::wstring(file_name_of(std::wstring_view(path.data(), size))));
}

}  // namespace mirla::win32
