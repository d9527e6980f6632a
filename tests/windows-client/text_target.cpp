// text_target.exe OUT_FILE: a window with one multi-line EDIT control, the focused application of the
// dictation scenario. Whenever OUT_FILE.request exists it writes the control's text to OUT_FILE as UTF-8
// and removes the request, so that a script outside Wine can read what arrived; OUT_FILE.chars then holds
// how many printable characters came as WM_CHAR (typed) rather than through the clipboard (pasted).
#include <windows.h>

#include <memory>
#include <string>

namespace mirla {
namespace {

constexpr UINT_PTR POLL_TIMER = 1;
std::wstring g_out;
HWND g_edit = nullptr;
WNDPROC g_edit_proc = nullptr;
long g_typed_chars = 0;

LRESULT CALLBACK counting_edit_proc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CHAR && wparam >= 0x20) ++g_typed_chars;
    return CallWindowProcW(g_edit_proc, edit, message, wparam, lparam);
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};

// Written beside and renamed, so the reader never sees half a file.
void write_file(const std::wstring& path, const std::string& bytes) {
    const std::wstring part = path + L".part";
    HANDLE raw =
        CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) return;
    {
        std::unique_ptr<void, HandleCloser> file(raw);
        DWORD written = 0;
        if (!WriteFile(raw, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return;
    }
    MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void write_text() {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(g_edit)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(g_edit, text.data(), static_cast<int>(text.size()))));
    write_file(g_out + L".chars", std::to_string(g_typed_chars));
    write_file(g_out, utf8(text));
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE:
            g_edit = CreateWindowExW(0, L"EDIT", L"",
                                     WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0,
                                     0, 0, window, nullptr, GetModuleHandleW(nullptr), nullptr);
            g_edit_proc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(g_edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(counting_edit_proc)));
            SetTimer(window, POLL_TIMER, 100, nullptr);
            return 0;
        case WM_SIZE:
            MoveWindow(g_edit, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
            return 0;
        case WM_SETFOCUS:
            SetFocus(g_edit);
            return 0;
        case WM_TIMER: {
            const std::wstring request = g_out + L".request";
            if (GetFileAttributesW(request.c_str()) != INVALID_FILE_ATTRIBUTES) {
                write_text();
                DeleteFileW(request.c_str());
            }
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace
}  // namespace mirla

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    using namespace mirla;
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args || count < 2) return 2;
    g_out = args[1];
    LocalFree(args);

    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"MirlaTextTarget";
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    RegisterClassW(&window_class);
    HWND window = CreateWindowExW(0, L"MirlaTextTarget", L"Mirla tekstdoel", WS_OVERLAPPEDWINDOW, 100, 100,
                                  500, 300, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, show);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
