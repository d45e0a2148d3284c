// The yardstick for the Windows program's start: the least Win32 window with one label and one
// button, shown and painted, then ended, built by the same toolchain.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"MinimalWindow";
    ::RegisterClassExW(&windowClass);
    const HWND window =
        ::CreateWindowExW(0, L"MinimalWindow", L"A window", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                          CW_USEDEFAULT, 337, 344, nullptr, nullptr, instance, nullptr);
    ::CreateWindowExW(0, L"STATIC", L"A label", WS_CHILD | WS_VISIBLE, 16, 16, 289, 113, window,
                      nullptr, instance, nullptr);
    ::CreateWindowExW(0, L"BUTTON", L"A button", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 48, 240,
                      217, 49, window, nullptr, instance, nullptr);
    ::ShowWindow(window, SW_SHOW);
    ::UpdateWindow(window);
    ::DestroyWindow(window);
    return 0;
}
