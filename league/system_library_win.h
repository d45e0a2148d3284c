// DLLs the Windows program loads while it runs, and the functions it looks up in them. It imports
// only DLLs Windows always takes from System32 (app/system_dlls_win.h); everything else, and every
// function newer than Windows 7, is found here. Used by the window (ui/) and by the start-up
// defence (app/), it lives in the league layer's room, below both, though it has nothing to do
// with league files.
#pragma once

#include <windows.h>

// Loads `name` from System32 by its full path, never from the program's folder, which is a league
// folder that may come from a stranger; the DLLs it imports are looked for in System32 too. Null
// where it is missing.
HMODULE LoadFromSystem32(const wchar_t* name) noexcept;

// `name` in the loaded DLL `module`, or null where that Windows lacks it or `module` is null.
template <typename Function>
Function FunctionIn(HMODULE module, const char* name) noexcept
{
    const FARPROC found = module ? ::GetProcAddress(module, name) : nullptr;
    // Through void (*)(): the one function pointer type every other converts to without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}
