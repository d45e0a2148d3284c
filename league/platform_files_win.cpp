// Windows implementation of the league layer's file tasks, on the Win32 API with wide-character
// paths. The lock a switch holds on the folder is in folder_lock_win.cpp.
//
// Sharing: reads open with FILE_SHARE_WRITE only, which shuts other readers out while the file is
// open, and fail with a sharing violation when another program (the game) already holds it for
// reading. The league write opens shared with no one, so it fails rather than write a league that
// another program has open for anything, and no one opens it until the write is done. The backup's
// copy opens the league shared with no one, so that no other program writes it while it is copied,
// and places the copy only if the league's size and last-write and change times are still those it
// began with (a share on another machine may not enforce the sharing).
//
// Durability: every write is flushed with FlushFileBuffers() before the caller moves on. New files
// are made whole under a temporary name, created with CREATE_NEW so that nothing planted under that
// name is written through, then moved into place with MoveFileExW() without
// MOVEFILE_REPLACE_EXISTING (an existing file is never replaced) and with MOVEFILE_WRITE_THROUGH
// (documented to return only once a move made as a copy and a deletion, across volumes, is on
// disk; a rename within the folder is left to the file system's own journal). A file under its
// real name is therefore never a partial one.
//
// Links: a switch refuses a symbolic link or junction under any of its names before its first step
// (IsLink); the opens themselves follow them, as Windows opens do by default.
//
// Scanners: right after a file is written, virus scanners, the search indexer and cloud-sync
// clients often open it for a moment, which makes a move or a deletion of it fail with a sharing
// violation or access denied. The move of the program's own temporary into place and the deletion
// of the side file are therefore tried again for about a second before the failure is reported.
// The opens of the league are not: a league held open by the game is reported at once.
#include "league/platform_files.h"

#include "league/files_win.h"
#include "league/league_folder.h"
#include "league/links_win.h"
#include "league/windows_text.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <iterator>
#include <utility>
#include <vector>

namespace LeagueFolder::Platform {
namespace {

using WindowsText::Utf8;
using WindowsText::Wide;

// The system's own description of a Win32 error, in UTF-8, without its trailing line break.
std::string SystemMessage(DWORD error)
{
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring wide = length ? std::wstring(buffer, length) : L"Unknown error";
    ::LocalFree(buffer);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.'))
        wide.pop_back();
    return Utf8(wide);
}

} // namespace

[[noreturn]] void Fail(DWORD error, const std::string& step)
{
    throw LeagueError(std::error_code(static_cast<int>(error), std::system_category()),
                      step + ": " + SystemMessage(error));
}

FileIdentity IdentityOrFail(HANDLE file, const std::string& step)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(file, &information))
        Fail(::GetLastError(), step);
    return {information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow,
            (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow};
}

namespace {

// Opens `name`, turning a sharing conflict into the message a player needs.
HANDLE OpenOrFail(const std::string& name, DWORD access, DWORD share, DWORD disposition,
                  const std::string& step)
{
    // The wide path outlives the call, so that freeing it cannot touch GetLastError() before it
    // is read.
    const std::wstring path = Wide(name);
    const HANDLE handle = ::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
        return handle;
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        FailInUse(name);
    Fail(error, step);
}

void SeekToOrFail(HANDLE file, std::uint64_t offset, const std::string& step)
{
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(file, position, nullptr, FILE_BEGIN))
        Fail(::GetLastError(), step);
}

void WriteAll(HANDLE file, std::span<const std::uint8_t> bytes, const std::string& step)
{
    while (!bytes.empty()) {
        const DWORD wanted =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), wanted, &written, nullptr))
            Fail(::GetLastError(), step);
        // A file system that takes nothing, and says no more, would be asked again for ever; as
        // SQLite does, the program takes it for a full disk.
        if (written == 0)
            Fail(ERROR_DISK_FULL, step);
        bytes = bytes.subspan(written);
    }
}

// Reads up to buffer.size() bytes; fewer only at the end of the file.
std::size_t ReadUpTo(HANDLE file, std::span<std::uint8_t> buffer, const std::string& step)
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const DWORD wanted =
            static_cast<DWORD>(std::min<std::size_t>(buffer.size() - filled, std::size_t{1} << 30));
        DWORD got = 0;
        if (!::ReadFile(file, buffer.data() + filled, wanted, &got, nullptr))
            Fail(::GetLastError(), step);
        if (got == 0)
            break;
        filled += got;
    }
    return filled;
}

void FlushOrFail(HANDLE file, const std::string& step)
{
    if (!::FlushFileBuffers(file))
        Fail(::GetLastError(), step);
}

void CloseChecked(FileHandle& file, const std::string& step)
{
    if (!::CloseHandle(file.Release()))
        Fail(::GetLastError(), step);
}

// A file the program creates under a temporary name: its handle and its name, held together. On
// every path out of a task that has not placed it, the handle is closed and then the file deleted
// (Windows deletes no file still open without FILE_SHARE_DELETE, and a temporary left on a full
// disk would keep it full).
class TemporaryFile {
public:
    // Creates `name` afresh (CREATE_NEW refuses anything that stands there), open for writing;
    // readers (a scanner) may look at it while it is written.
    TemporaryFile(const std::string& name, const std::string& step)
        : name_(Wide(name)),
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
    void Close(const std::string& step)
    {
        if (!::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)))
            Fail(::GetLastError(), step);
    }
    // Moved to its real name: no longer the program's to delete.
    void MarkPlaced() { placed_ = true; }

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

// Creates `temporaryName` afresh, lets `fill` write it and flushes it; then, if `stillWanted`
// agrees, moves it to `name` and returns true. Otherwise (or on any failure) the temporary goes.
template <typename Fill, typename StillWanted>
bool CreateThroughTemporary(const std::string& name, const std::string& temporaryName, Fill fill,
                            StillWanted stillWanted, const SwitchProgress& progress)
{
    const std::string step = "Could not create " + Quoted(name);
    const std::wstring temporary = Wide(temporaryName);
    // A leftover of an earlier crash goes first; CREATE_NEW then refuses anything that reappears.
    if (!::DeleteFileW(temporary.c_str())) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            Fail(error, "Could not remove the leftover " + Quoted(temporaryName));
    }
    TemporaryFile file(temporaryName, step);
    fill(file.Get());
    FlushOrFail(file.Get(), "Could not save " + Quoted(name) + " to disk");
    file.Close("Could not save " + Quoted(name) + " to disk");
    if (!stillWanted())
        return false;
    const std::wstring target = Wide(name);
    if (!RetryWhileBrieflyHeld(
            [&] {
                return ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
            },
            progress)) {
        const DWORD error = ::GetLastError();
        Fail(error, step);
    }
    file.MarkPlaced();
    return true;
}

// What changes when a program writes a file: its size and its last-write and change times.
struct FileVersion {
    std::uint64_t size = 0;
    LONGLONG written = 0;
    LONGLONG changed = 0;
    bool operator==(const FileVersion&) const = default;
};

FileVersion VersionOrFail(HANDLE file, const std::string& step)
{
    FILE_BASIC_INFO basic{};
    LARGE_INTEGER size{};
    if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileSizeEx(file, &size)) {
        const DWORD error = ::GetLastError();
        Fail(error, step);
    }
    return {static_cast<std::uint64_t>(size.QuadPart), basic.LastWriteTime.QuadPart,
            basic.ChangeTime.QuadPart};
}

} // namespace

// Only reparse points that stand for another name (symbolic links, junctions) count: a file that
// OneDrive or another cloud-sync client keeps online only is a reparse point too, and is the
// player's league itself.
bool IsLink(const std::string& name) noexcept
{
    WIN32_FIND_DATAW found;
    HANDLE search = INVALID_HANDLE_VALUE;
    try {
        search = ::FindFirstFileW(Wide(name).c_str(), &found);
    } catch (...) { // no memory for the wide name: it cannot be told
    }
    if (search == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(search);
    return StandsForAnotherName(found.dwFileAttributes, found.dwReserved0);
}

// The reparse tag means something only on a reparse point.
bool StandsForAnotherName(DWORD attributes, DWORD reparseTag) noexcept
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparseTag);
}

// Windows file managers open a network place's files where they lie (UNC paths).
bool InDownloadedCopyFolder() noexcept
{
    return false;
}

std::vector<std::string> NamesFor(const std::string& name)
{
    const DWORD attributes = ::GetFileAttributesW(Wide(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    return {name};
}

namespace {

// The file's attributes, or INVALID_FILE_ATTRIBUTES for nothing there or a directory.
DWORD FileAttributesOf(const std::string& name) noexcept
{
    try {
        const DWORD attributes = ::GetFileAttributesW(Wide(name).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return attributes;
    } catch (...) {
    }
    return INVALID_FILE_ATTRIBUTES;
}

} // namespace

const char* HidingAttribute(const std::string& name) noexcept
{
    const DWORD attributes = FileAttributesOf(name);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return nullptr;
    if (attributes & FILE_ATTRIBUTE_SYSTEM)
        return "system";
    if (attributes & FILE_ATTRIBUTE_HIDDEN)
        return "hidden";
    return nullptr;
}

bool IsMarkedReadOnly(const std::string& name) noexcept
{
    const DWORD attributes = FileAttributesOf(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

bool IsVisibleRegularFile(const std::string& name) noexcept
{
    const DWORD attributes = FileAttributesOf(name);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

FileIdentity ReadStart(const std::string& name, std::span<std::uint8_t> buffer)
{
    FileHandle file(OpenOrFail(name, GENERIC_READ, FILE_SHARE_WRITE, OPEN_EXISTING,
                               "Could not open " + Quoted(name)));
    const std::string readStep = "Could not read " + Quoted(name);
    const FileIdentity identity = IdentityOrFail(file.Get(), readStep);
    ReadUpTo(file.Get(), buffer, readStep);
    return identity;
}

// Windows opens every file it can write in place, network shares included: no copy to fall back on.
bool OverwriteStartIfUnchanged(const std::string& name, const FileIdentity& expected,
                               std::span<const std::uint8_t> expectedStart,
                               std::span<const std::uint8_t> bytes,
                               const std::function<void()>& beforeWriting, const std::string&,
                               const SwitchProgress&)
{
    // OPEN_EXISTING: the league was just read; if it has gone since, a head alone is no league.
    // Read access too: the start is checked through this very handle. Shared with no one: the open
    // fails while any other program holds the league, and no one can open, write, rename or delete
    // it until the write is done, so that what is checked is what gets written over, however long
    // `beforeWriting` takes.
    FileHandle file(OpenOrFail(name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                               "Could not open " + Quoted(name) + " for writing"));
    const std::string readStep = "Could not read " + Quoted(name);
    if (!StillAsRead(
            IdentityOrFail(file.Get(), readStep),
            [&](std::span<std::uint8_t> start) { return ReadUpTo(file.Get(), start, readStep); },
            expected, expectedStart))
        return false;
    if (beforeWriting)
        beforeWriting();
    SeekToOrFail(file.Get(), 0, "Could not write " + Quoted(name));
    WriteAll(file.Get(), bytes, "Could not write " + Quoted(name));
    FlushOrFail(file.Get(), "Could not save " + Quoted(name) + " to disk");
    CloseChecked(file, "Could not save " + Quoted(name) + " to disk");
    return true;
}

// Nothing to try: see OverwriteStartIfUnchanged.
std::error_code TrialWriteRefusal(const std::string&, const std::string&, const std::string&)
{
    return {};
}

void CreateNew(const std::string& name, const std::string& temporaryName,
               std::span<const std::uint8_t> bytes, const SwitchProgress& progress)
{
    CreateThroughTemporary(
        name, temporaryName,
        [&](HANDLE file) { WriteAll(file, bytes, "Could not write " + Quoted(name)); },
        [] { return true; }, progress);
}

bool CopyToNew(const std::string& from, const std::string& to, const std::string& temporaryName,
               const SwitchProgress& progress)
{
    // Shared with no one: no other program may write the league (or read it) while it is copied,
    // so that the backup is one whole version of it.
    FileHandle source(
        OpenOrFail(from, GENERIC_READ, 0, OPEN_EXISTING, "Could not open " + Quoted(from)));
    const std::string step = "Could not copy " + Quoted(from) + " to " + Quoted(to);
    const FileVersion before = VersionOrFail(source.Get(), step);
    return CreateThroughTemporary(
        to, temporaryName,
        [&](HANDLE file) {
            // Streams through one buffer, so memory stays the same whatever the league's size, and
            // flushes the copy so far every so often, so that the flush that ends it, like every
            // step, takes a moment at most, and the progress heard (which runs the window's loop)
            // is the disk's own. How often is sized by time: the run between flushes doubles while
            // a flush takes under 50 ms and halves when one takes over 200 ms, from 16 MiB on a
            // fast disk down to 64 KiB (read and written in pieces no larger) on a slow stick.
            using Clock = std::chrono::steady_clock;
            constexpr std::size_t SmallestRun = std::size_t{64} << 10;
            constexpr std::size_t LargestRun = std::size_t{16} << 20;
            std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
            std::size_t run = SmallestRun; // a slow stick's first flush is short too
            const std::uint64_t total = before.size;
            SeekToOrFail(source.Get(), 0, step);
            std::size_t sinceFlush = 0;
            for (std::uint64_t copied = 0;;) {
                const std::size_t got = ReadUpTo(
                    source.Get(), std::span(buffer).first(std::min(buffer.size(), run)), step);
                if (got == 0)
                    break; // what is left unflushed, at most one run, the final flush takes
                WriteAll(file, std::span(buffer).first(got), step);
                copied += got;
                sinceFlush += got;
                if (sinceFlush >= run) {
                    const Clock::time_point started = Clock::now();
                    FlushOrFail(file, "Could not save " + Quoted(to) + " to disk");
                    const auto took = Clock::now() - started;
                    if (took < std::chrono::milliseconds(50))
                        run = std::min(run * 2, LargestRun);
                    else if (took > std::chrono::milliseconds(200))
                        run = std::max(run / 2, SmallestRun);
                    sinceFlush = 0;
                }
                if (progress)
                    progress(std::min(copied, total), total);
            }
        },
        // A share on another machine may not enforce the sharing: the league must still be the
        // version the copy began with.
        [&] { return VersionOrFail(source.Get(), step) == before; }, progress);
}

// Whether a file that DeleteFileW marked for deletion is gone. The mark takes effect once the last
// handle on the file closes, so a program that holds it open (shared for deletion, as sync clients
// and scanners open files) keeps it there until it lets go: then false, with GetLastError() set to
// ERROR_SHARING_VIOLATION, as when that program shares no deletion. (Windows 7 answers a file
// waiting for deletion with ERROR_ACCESS_DENIED; Wine, with the file itself.)
bool MarkedFileGone(const std::wstring& path)
{
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return true;
    }
    ::SetLastError(ERROR_SHARING_VIOLATION);
    return false;
}

void Delete(const std::string& name, const SwitchProgress& progress)
{
    const std::wstring path = Wide(name);
    // The program's own side file goes even when marked read-only, as it would on Linux.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    bool marked = false;
    if (!RetryWhileBrieflyHeld(
            [&] {
                if (::DeleteFileW(path.c_str()))
                    marked = true;
                else if (!marked || ::GetLastError() != ERROR_FILE_NOT_FOUND)
                    return false; // not found once marked: the holder has let go, and it went
                return MarkedFileGone(path);
            },
            progress)) {
        const DWORD error = ::GetLastError();
        Fail(error, "Could not delete " + Quoted(name));
    }
}

void RemoveIfPresent(const std::string& name) noexcept
{
    try {
        ::DeleteFileW(Wide(name).c_str());
    } catch (...) {
    }
}

} // namespace LeagueFolder::Platform
