// Exits 0 once this process can create a top-level window. In a Wine prefix made moments ago the
// desktop is still starting: a process started meanwhile cannot create any window for its whole life
// (CreateWindowExW gives NULL with no error code), while one started a second later can. The desktop
// tests depend on a run of this program that succeeded.
#include <windows.h>

int main() {
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window) return 1;
    DestroyWindow(window);
    return 0;
}
