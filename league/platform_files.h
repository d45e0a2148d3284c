// The operating system's side of the league layer: one source file per platform implements these,
// and CMake picks which. Each function is one whole task on files of the working directory, opens
// and closes what it needs, and throws LeagueError naming the file and the step that failed.
#pragma once

#include "league/league_folder.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace LeagueFolder::Platform {

// True for a regular file that is neither hidden nor a system file, where the platform has those.
bool IsRegularFile(const std::string& name) noexcept;

// The names in the working directory under which the file the program calls `name` stands: `name`
// itself when a file or a link stands under it; otherwise, where names are case-sensitive (POSIX),
// every file or link whose name differs from `name` only in the case of its letters, sorted. Empty
// when there is none. (Windows names ignore case already.)
std::vector<std::string> NamesFor(const std::string& name);

// True when `name` is a symbolic link (on Windows, any reparse point). False when nothing stands
// there or it cannot be told; the opens refuse links anyway.
bool IsLink(const std::string& name) noexcept;

// Throws LeagueErrc::LinkedFile for `name`, a link where the program wants a file.
[[noreturn]] void FailLinked(const std::string& name);

// Reads up to buffer.size() bytes from the start of the existing file `name` into `buffer`, with
// other readers shut out while it is open. Returns which file it read and the file's size.
FileIdentity ReadStart(const std::string& name, std::span<std::uint8_t> buffer);

// Overwrites the start of the existing file `name` with `bytes` and flushes the file to disk,
// provided that, once opened and shut to others, it is still the file `expected` and its start
// still holds `expectedStart`. Returns false, having written nothing, when it is not (a link now
// standing under `name` is not). Never creates or truncates.
bool OverwriteStartIfUnchanged(const std::string& name, const FileIdentity& expected,
                               std::span<const std::uint8_t> expectedStart,
                               std::span<const std::uint8_t> bytes);

// Makes a new file `name` holding `bytes`: written and flushed under `temporaryName`, then moved to
// `name` without replacing anything that stands there. On failure the temporary is removed.
void CreateNew(const std::string& name, const std::string& temporaryName,
               std::span<const std::uint8_t> bytes);

// Makes a new file `to` holding a copy of the whole of `from`, the same way as CreateNew, telling
// `progress` (if set) how far it has got.
void CopyToNew(const std::string& from, const std::string& to, const std::string& temporaryName,
               const CopyProgress& progress);

// Deletes the file `name` and flushes the deletion to disk.
void Delete(const std::string& name);

// Keeps every other copy of the program from switching the league folder while it lives: a switch
// holds it from its first step to its last, so that two copies never interleave their steps. Throws
// LeagueError when another copy holds it; never waits.
class FolderLock {
public:
    FolderLock();
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    std::intptr_t handle_; // the platform's handle of the lock
};

} // namespace LeagueFolder::Platform
