// What the Windows file layer's source files share: platform_files_win.cpp, the file tasks, and
// folder_lock_win.cpp, the lock a switch holds on the folder.
#pragma once

#include "league/platform_files.h"
#include "league/unique_handle.h"

#include <windows.h>

#include <string>

namespace LeagueFolder::Platform {

// Throws LeagueError for the failed `step` with the system's words for `error`: GetLastError(),
// taken by the caller right after the failing call and before any message is built.
[[noreturn]] void Fail(DWORD error, const std::string& step);

// Which file `file` is: its volume serial number, file ID and size.
FileIdentity IdentityOrFail(HANDLE file, const std::string& step);

struct HandleTraits {
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { ::CloseHandle(handle); }
};
// A file handle, closed on every path out of a task.
using FileHandle = UniqueHandle<HandleTraits>;

} // namespace LeagueFolder::Platform
