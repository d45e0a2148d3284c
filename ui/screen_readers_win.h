// What the Win32 window does for screen readers: it presents itself as a dialog box, and has them
// speak the finished text.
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

// Has screen readers speak the new text of `label`, which does not have the focus: the name-change
// event MSAA readers follow, and on Windows 10 1709 and later the UI Automation notification that
// NVDA and Narrator speak at once. UI Automation's DLL is not one Windows protects, so it comes
// from System32 by its full path (oleaut32, a KnownDLL, by its name); where any part is missing,
// the event alone is raised.
void AnnounceText(HWND label) noexcept;
