// Keeps every DLL the Windows program loads to the system's own.
//
// Players copy the program into a league folder, often one downloaded from a stranger, and start it
// there. Windows looks for a DLL that is not one of its KnownDLLs in the program's own folder
// first, so a DLL planted in the league folder under the name of one the window loads (uxtheme.dll,
// which Common Controls 6 loads, among others) would run inside the program. The defence comes in
// four parts: the program imports only DLLs Windows always takes from System32 and loads Common
// Controls itself, later (ui/main_window_win.cpp); its start-up code loads no DLL at all (the stack
// protector's guard comes from kernel32: stack_guard_win.cpp); its load configuration asks Windows
// 10 and later to take the program's own imports from System32 (DependentLoadFlags,
// cmake/set_load_config.py); and KeepDllsToSystem32, the first thing the program does, limits every
// later search.
#pragma once

// Limits the DLL search to System32 where Windows can (Windows 8, and 7 with update KB2533623),
// takes the current folder out of it everywhere, and loads the DLLs the window needs that are not
// KnownDLLs from System32 by their full path, so that every later load by name, on any Windows,
// finds them loaded already. Failures are ignored: each part only narrows what a later load may
// find.
void KeepDllsToSystem32() noexcept;
