// The program's only window, drawn with the plain Win32 API (Windows): two STATIC labels that tell
// the player what to do and one push button that runs the switch, then serves only to end the
// program. What it says and where things go come from window_design.h, what it does from
// window_steps.h; its size and fonts at the monitor's DPI from window_layout_win.h; what it tells
// screen readers from screen_readers_win.h.
#pragma once

#include "league/manager_mode_switch.h"
#include "ui/window_steps.h"

#include <windows.h>

#include <functional>
#include <memory>

struct frmZarbo {
    HWND window = nullptr;
    HWND lblTop = nullptr;
    HWND lblBottom = nullptr;
    HWND cmdZarbo = nullptr;
    // Fonts made for `dpi`, the DPI of the monitor the window is on; remade when it moves.
    HFONT labelFont = nullptr;
    HFONT buttonFont = nullptr;
    UINT dpi = 96;
    // The league's state, whether a switch runs and when one finished (window_steps.h).
    WindowDesign::WindowState steps;
    // Set once the program is on its way out; input still queued is then ignored.
    bool ending = false;

    frmZarbo() = default;
    frmZarbo(const frmZarbo&) = delete;
    frmZarbo& operator=(const frmZarbo&) = delete;
    ~frmZarbo(); // destroys the window and its fonts
};

// Builds the window, hidden, with its design-time texts, lays it out for its DPI and runs its load
// step. Throws std::system_error when the system refuses to make the window.
std::unique_ptr<frmZarbo> CreateMainWindow(HINSTANCE instance);
// Shows the window with its client area centred on its monitor's work area and the button holding
// the focus.
void ShowMainWindow(frmZarbo& form);
// Runs the message loop until the program ends; returns its exit status: 0 after "Exit" or a close,
// 1 after an error report.
int RunMessageLoop(frmZarbo& form);

// The load step: finds the league folder's state and shows the texts for it.
void Form_Load(frmZarbo& form);
// The button: runs the switch and shows how it went, or, once its caption is "Exit", ends the
// program.
void cmdZarbo_Click(frmZarbo& form);

// The program's top level for everything the window does: no C++ exception may cross a window
// procedure or any other callback of the system, so every handler runs through here. Runs
// `handler`; if it throws, shows the error in a modal message box with the error icon,
// "Error N: description", over `form`'s window (if any), and ends the message loop with status 1
// once the box is dismissed.
void RunReportingErrors(frmZarbo* form, const std::function<void()>& handler) noexcept;
