// A program with a window of its own that takes the foreground and stays until it is closed (or for
// a minute at most): the other process in front for the foreground-process test.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    HWND window = CreateWindowExW(0, L"STATIC", L"Mirla voorgrond", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 80, 80,
                                  300, 100, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    SetForegroundWindow(window);
    const DWORD end = GetTickCount() + 60000;
    while (GetTickCount() < end && IsWindow(window)) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return 0;
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
    return 0;
}
