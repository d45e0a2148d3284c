// The Win32 window's size, fonts and layout at its DPI: the design's 96-dpi sizes scaled, the
// design's fonts (or their stand-ins) made at that size, the frame sized around the client area.
#pragma once

#include "ui/main_window_win.h"

#include <windows.h>

// Sizable border and maximize box left out: the window has one fixed size.
inline constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
inline constexpr DWORD WindowExStyle = 0;

// Common Controls 6 (named in the manifest) draws the button with the system's visual style. It is
// loaded at run time rather than imported: an import would load it, and the DLLs it loads in turn,
// before the program could keep the DLL search to System32. Without it the window still works,
// unstyled.
void LoadVisualStyles();
// The DPI the window is shown at: its monitor's where Windows (10 and later) says, the system's
// otherwise.
UINT DpiOf(HWND window);
// Makes the fonts for `dpi`, places the controls and sizes the window; keeps its position. Throws
// std::system_error when the system cannot make a font.
void LayOut(frmZarbo& form, UINT dpi);
