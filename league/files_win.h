// What the Windows file layer's source files share: the primitives of files_win.cpp, for
// platform_files_win.cpp (the file tasks) and folder_lock_win.cpp (the lock a switch holds on the
// folder), and how a file is made under a temporary name there.
#pragma once

#include "league/platform_files.h"
#include "league/temporary_file.h"
#include "league/unique_handle.h"
#include "league/windows_text.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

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

// Opens `name`, turning a sharing conflict into the in-use refusal.
HANDLE OpenOrFail(const std::string& name, DWORD access, DWORD share, DWORD disposition,
                  const std::string& step);
void SeekToOrFail(HANDLE file, std::uint64_t offset, const std::string& step);
// Writes all of `bytes` at the file's position, however many writes it takes.
void WriteAll(HANDLE file, std::span<const std::uint8_t> bytes, const std::string& step);
// Reads from the file's position until `buffer` is full or the file ends; returns how much it read.
std::size_t ReadUpTo(HANDLE file, std::span<std::uint8_t> buffer, const std::string& step);
void FlushOrFail(HANDLE file, const std::string& step);
// Closes `file`, reporting a failure.
void CloseChecked(FileHandle& file, const std::string& step);

// What changes when a program writes a file: its size and its last-write and change times.
struct FileVersion {
    std::uint64_t size = 0;
    LONGLONG written = 0;
    LONGLONG changed = 0;
    bool operator==(const FileVersion&) const = default;
};

FileVersion VersionOrFail(HANDLE file, const std::string& step);

// A file the program creates under a temporary name (WriteUnderTemporaryName): its handle and its
// name, held together. On every path out of a task that has not placed it, the handle is closed and
// then the file deleted (Windows deletes no file still open without FILE_SHARE_DELETE, and a
// temporary left on a full disk would keep it full).
class TemporaryFile {
public:
    // A leftover of an earlier crash goes first, so that CREATE_NEW refuses only what reappears.
    static void RemoveLeftover(const std::string& name, const std::string&)
    {
        const std::wstring path = WindowsText::Wide(name); // outlives the call: see OpenOrFail
        if (!::DeleteFileW(path.c_str())) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_NOT_FOUND)
                Fail(error, "Could not remove the leftover " + Quoted(name));
        }
    }
    // Creates `name` afresh (CREATE_NEW refuses anything that stands there), open for writing;
    // readers (a scanner) may look at it while it is written.
    TemporaryFile(const std::string& name, const std::string& step)
        : name_(WindowsText::Wide(name)),
          handle_(OpenOrFail(name, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, step))
    {
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
        if (!placed_)
            ::DeleteFileW(name_.c_str());
    }
    HANDLE Get() const { return handle_; }
    void FlushAndClose(const std::string& step)
    {
        FlushOrFail(handle_, step);
        if (!::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)))
            Fail(::GetLastError(), step);
    }
    // Moved to its real name: no longer the program's to delete.
    void Placed() { placed_ = true; }

private:
    std::wstring name_;
    HANDLE handle_;
    bool placed_ = false;
};

// Runs `step`, a Win32 call that returns FALSE on failure, again for about a second while it fails
// the way a scanner holding the file for a moment makes it fail, telling `progress` (if set) of
// each pause, so that the window's loop runs while it waits. Returns the last result, with
// GetLastError() set from the last try.
template <typename Step>
BOOL RetryWhileBrieflyHeld(Step step, const SwitchProgress& progress)
{
    constexpr DWORD PatienceMs = 1000;
    constexpr DWORD PauseMs = 25;
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        if (step())
            return TRUE;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) ||
            ::GetTickCount64() - start >= PatienceMs) {
            ::SetLastError(error);
            return FALSE;
        }
        ::Sleep(PauseMs);
        if (progress)
            progress(0, 0);
    }
}

// WriteUnderTemporaryName, moving the temporary to `name` without replacing anything, written
// through, and tried again while a scanner holds it for a moment.
template <typename Fill, typename StillWanted>
bool CreateThroughTemporary(const std::string& name, const std::string& temporaryName, Fill fill,
                            StillWanted stillWanted, const SwitchProgress& progress)
{
    const auto place = [&](const std::string& step) {
        const std::wstring temporary = WindowsText::Wide(temporaryName);
        const std::wstring target = WindowsText::Wide(name);
        if (!RetryWhileBrieflyHeld(
                [&] {
                    return ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
                },
                progress)) {
            const DWORD error = ::GetLastError();
            Fail(error, step);
        }
    };
    return WriteUnderTemporaryName<TemporaryFile>(name, temporaryName, fill, stillWanted, place);
}

} // namespace LeagueFolder::Platform
