// Holds a league open the way a running game or another copy of the program may, until told to let
// go. Usage:
//   hold_file FILE READY_MARKER none        FILE open for reading, no other process may open it
//   hold_file FILE READY_MARKER read-write  FILE open for reading, others may read and write it
//   hold_file - READY_MARKER folder-lock    the switch's lock on the working directory
// Once it holds what it was asked to, it creates READY_MARKER, then waits until READY_MARKER is
// deleted, lets go and ends.
#include "league/platform_files.h"

#include <windows.h>

#include <memory>

int wmain(int argc, wchar_t* argv[])
{
    if (argc != 4)
        return 2;
    HANDLE held = INVALID_HANDLE_VALUE;
    std::unique_ptr<LeagueFolder::Platform::FolderLock> lock;
    if (::lstrcmpW(argv[3], L"folder-lock") == 0) {
        lock = std::make_unique<LeagueFolder::Platform::FolderLock>();
    } else {
        const DWORD sharing =
            ::lstrcmpW(argv[3], L"none") == 0 ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
        held = ::CreateFileW(argv[1], GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE)
            return 3;
    }
    const HANDLE marker = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE)
        return 4;
    ::CloseHandle(marker);
    while (::GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES)
        ::Sleep(10);
    if (held != INVALID_HANDLE_VALUE)
        ::CloseHandle(held);
    return 0;
}
