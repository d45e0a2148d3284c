// Holds a file open for reading the way a running game may, until told to let go.
// Usage: hold_file FILE READY_MARKER SHARING, where SHARING is "none" (no other process may open
// the file) or "read-write" (others may read and write it). Once FILE is open it creates
// READY_MARKER, then waits until READY_MARKER is deleted, closes FILE and ends.
#include <windows.h>

int wmain(int argc, wchar_t* argv[])
{
    if (argc != 4)
        return 2;
    const DWORD sharing =
        ::lstrcmpW(argv[3], L"none") == 0 ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const HANDLE held = ::CreateFileW(argv[1], GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 3;
    const HANDLE marker = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE)
        return 4;
    ::CloseHandle(marker);
    while (::GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES)
        ::Sleep(10);
    ::CloseHandle(held);
    return 0;
}
