// Presents a window to screen readers as a dialog box.
//
// Screen readers (NVDA, JAWS, Narrator) read the text of a dialog box when it opens, but not that
// of an ordinary window: there they read only the control with the focus. The program's window is a
// dialog in all but its class, so it answers the accessibility request for its client area
// (WM_GETOBJECT) with the system's own accessible object for it, changed in one thing only: its
// role is ROLE_SYSTEM_DIALOG, however it is asked (get_accRole or IDispatch). Everything else, its
// children and their texts included, comes from the system's object, behind one COM identity.
#pragma once

#include <windows.h>

// Makes COM ready on the window's thread, as handing an accessible object to another process
// needs. Call once, on that thread, before the window is made.
void PrepareAccessibleObjects() noexcept;

// The answer to WM_GETOBJECT for `window`: for its client area, the system's accessible object
// reporting the dialog role; 0, for the system's own answer, for anything else or where the
// accessibility DLL is missing.
LRESULT AnswerAsDialog(HWND window, WPARAM wParam, LPARAM lParam) noexcept;
