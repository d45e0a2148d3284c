// Holds a file the way a running game, another copy of the program or a virus scanner may. Usage:
//   hold_file FILE READY_MARKER none        FILE open for reading, no other process may open it
//   hold_file FILE READY_MARKER read-write  FILE open for reading, others may read and write it
//   hold_file FILE READY_MARKER read-write-delete
//                                          the same, and others may delete it, as sync clients and
//                                          scanners open files: a deletion then waits for this one
//   hold_file FILE READY_MARKER write       FILE open for writing, others may read and write it
//   hold_file - READY_MARKER folder-lock    the switch's lock on the working directory
// Each of these creates READY_MARKER once it holds what it was asked to, then waits until
// READY_MARKER is deleted, lets go and ends.
//   hold_file FILE READY_MARKER scan SIZE MS
// As a scanner does: creates READY_MARKER, waits (up to 20 s) until FILE exists and holds SIZE
// bytes, opens it for reading (others may read and write, not delete or rename it), holds it for MS
// milliseconds and ends: status 0 if it held the file, 5 if it never saw it.
#include "league/platform_files.h"

#include <windows.h>

#include <cwchar>
#include <memory>

namespace {

bool MakeMarker(const wchar_t* marker)
{
    const HANDLE file = ::CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(file);
    return true;
}

int Scan(const wchar_t* name, const wchar_t* marker, long long size, DWORD holdMs)
{
    if (!MakeMarker(marker))
        return 4;
    const ULONGLONG start = ::GetTickCount64();
    while (::GetTickCount64() - start < 20000) {
        const HANDLE file = ::CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            LARGE_INTEGER found{};
            // Held from here on: once the file is whole, for MS milliseconds more.
            while (::GetFileSizeEx(file, &found) && found.QuadPart < size &&
                   ::GetTickCount64() - start < 20000)
                ::Sleep(1);
            ::Sleep(holdMs);
            ::CloseHandle(file);
            return found.QuadPart >= size ? 0 : 5;
        }
        ::Sleep(1);
    }
    return 5;
}

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    if (argc == 6 && ::lstrcmpW(argv[3], L"scan") == 0)
        return Scan(argv[1], argv[2], std::wcstoll(argv[4], nullptr, 10),
                    static_cast<DWORD>(std::wcstoul(argv[5], nullptr, 10)));
    if (argc != 4)
        return 2;
    HANDLE held = INVALID_HANDLE_VALUE;
    std::unique_ptr<LeagueFolder::Platform::FolderLock> lock;
    if (::lstrcmpW(argv[3], L"folder-lock") == 0) {
        lock = std::make_unique<LeagueFolder::Platform::FolderLock>();
    } else {
        DWORD sharing = ::lstrcmpW(argv[3], L"none") == 0 ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
        if (::lstrcmpW(argv[3], L"read-write-delete") == 0)
            sharing |= FILE_SHARE_DELETE;
        const DWORD access = ::lstrcmpW(argv[3], L"write") == 0 ? GENERIC_WRITE : GENERIC_READ;
        held = ::CreateFileW(argv[1], access, sharing, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE)
            return 3;
    }
    if (!MakeMarker(argv[2]))
        return 4;
    while (::GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES)
        ::Sleep(10);
    if (held != INVALID_HANDLE_VALUE)
        ::CloseHandle(held);
    return 0;
}
