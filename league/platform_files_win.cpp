// Windows implementation of the league layer's file tasks, on the Win32 API with wide-character
// paths, made of the primitives in files_win.cpp. The lock a switch holds on the folder is in
// folder_lock_win.cpp.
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
#include "league/paced_size.h"
#include "league/temporary_file.h"
#include "league/windows_text.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <iterator>
#include <utility>
#include <vector>

namespace LeagueFolder::Platform {

using WindowsText::Utf8;
using WindowsText::Wide;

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
            // is the disk's own. How often is sized by how long a flush takes (PacedSize: the run
            // between flushes from 64 KiB, read and written in pieces no larger, up to 16 MiB).
            using Clock = std::chrono::steady_clock;
            std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
            PacedSize pace{std::uint64_t{64} << 10, std::uint64_t{16} << 20};
            const std::uint64_t total = before.size;
            SeekToOrFail(source.Get(), 0, step);
            std::size_t sinceFlush = 0;
            for (std::uint64_t copied = 0;;) {
                const std::size_t run = static_cast<std::size_t>(pace.size);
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
                    pace.Took(Clock::now() - started);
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
