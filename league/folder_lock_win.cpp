// Windows: the lock a switch holds on its league folder (FolderLock), so that two copies of the
// program never interleave their steps or touch each other's temporaries.
//
// A named mutex made from the folder's identity, not a lock on the folder: Windows cannot lock a
// directory, and a mutex left by a crashed copy is released by the system (the next copy sees it
// abandoned and takes it). A mutex is seen only in its session, so the switch also holds a lock
// file in the folder (LockFileName), opened shared with no one and locked, which copies in other
// sessions and on other machines that share the folder meet as well; where the folder cannot hold
// it (a read-only medium), the mutex alone.
#include "league/files_win.h"
#include "league/league_folder.h"
#include "league/windows_text.h"

#include <windows.h>

#include <cwchar>
#include <iterator>

namespace LeagueFolder::Platform {

using WindowsText::Wide;

namespace {

// Takes the folder's lock file: created if need be (hidden), opened shared with no one and locked
// whole, which another session and, through the file server, another machine honour as well. A
// link under its name is opened, not followed. It is deleted when its handle closes, however the
// program ends (FILE_FLAG_DELETE_ON_CLOSE): the deletion is of the file this copy holds, never of
// one another copy has made since under the same name, as deleting it by name after closing it
// could be. Returns INVALID_HANDLE_VALUE where the folder refuses a new file (a read-only folder
// or disk): the switch's own steps then report why it cannot write, and the mutex still keeps out
// the copies of this session. Throws when another copy holds it, and, naming it, when a lock file
// that stands there cannot be opened (marked read-only, or being deleted), so that no copy goes on
// without the lock that other sessions see.
HANDLE TakeLockFile()
{
    const std::wstring name = Wide(LockFileName);
    const HANDLE file = ::CreateFileW(
        name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            FailFolderInUse();
        if ((error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) &&
            ::GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES)
            return INVALID_HANDLE_VALUE;
        Fail(error,
             "Could not open the lock file " + Quoted(LockFileName) + " in the league folder");
    }
    // Where the sharing is not enforced (two Wine servers, some file servers), the byte lock is.
    OVERLAPPED whole{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
            FailFolderInUse();
        Fail(error, "Could not lock the league folder");
    }
    return file;
}

} // namespace

FolderLock::FolderLock() : lock_(0)
{
    // The folder's identity, not its path: the same folder reached through another drive letter,
    // subst, a mapped drive or a junction, or spelt in another case, gets the same mutex.
    FileHandle folder(::CreateFileW(L".", FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder.Get() == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        Fail(error, "Could not open the league folder");
    }
    const FileIdentity identity = IdentityOrFail(folder.Get(), "Could not open the league folder");
    wchar_t name[64];
    std::swprintf(name, std::size(name), L"Local\\ManagerModeSwitch %08lX-%08lX%08lX",
                  static_cast<unsigned long>(identity.volume),
                  static_cast<unsigned long>(identity.file >> 32),
                  static_cast<unsigned long>(identity.file & 0xFFFFFFFFu));
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
    if (!mutex) {
        const DWORD error = ::GetLastError();
        Fail(error, "Could not lock the league folder");
    }
    const DWORD waited = ::WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        const DWORD error = waited == WAIT_TIMEOUT ? ERROR_LOCK_VIOLATION : ::GetLastError();
        ::CloseHandle(mutex);
        if (error == ERROR_LOCK_VIOLATION)
            FailFolderInUse();
        Fail(error, "Could not lock the league folder");
    }
    lock_ = reinterpret_cast<std::intptr_t>(mutex);
    try {
        lockFile_ = reinterpret_cast<std::intptr_t>(TakeLockFile());
    } catch (...) {
        ::ReleaseMutex(mutex);
        ::CloseHandle(mutex);
        throw;
    }
}

FolderLock::~FolderLock()
{
    const HANDLE file = reinterpret_cast<HANDLE>(lockFile_);
    // Deleted as it closes (see TakeLockFile).
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    const HANDLE mutex = reinterpret_cast<HANDLE>(lock_);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
}

} // namespace LeagueFolder::Platform
