/*
 * Loads a DLL from the system directory by its full path, giving null when that directory cannot
 * be read or the path cannot be built.
 */
#include "league/system_library_win.h"

#include <string>

HMODULE LoadFromSystem32(const wchar_t* name) noexcept
{
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    // Zero is a failure; MAX_PATH or more means the buffer was too small and holds no path.
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    try {
        const std::wstring path = std::wstring(system, length) + L"\\" + name;
        return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    } catch (...) { // no memory for the path
        return nullptr;
    }
}
