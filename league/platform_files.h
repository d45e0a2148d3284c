// The operating system's side of the league layer: one source file per platform implements these,
// and CMake picks which. Each function is one whole task on files of the working directory, opens
// and closes what it needs, and throws LeagueError naming the file and the step that failed.
#pragma once

#include "league/league_folder.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace LeagueFolder::Platform {

// True when the working directory is a folder into which a file manager downloaded a file from a
// network place to hand it to a program (KDE's kioexec: .../kioexec/krun/<pid>_<n>), so that a
// change there reaches the network place only if uploaded afterwards, and a new file never.
bool InDownloadedCopyFolder() noexcept;

// "hidden" or "system" when the file `name` is marked so (Windows), "system" first; null when it is
// not, or nothing stands there, or the platform has no such marks.
const char* HidingAttribute(const std::string& name) noexcept;
// True when the file `name` is marked read-only (Windows); false where the platform has no such
// mark (Linux: its permission bits refuse the write itself).
bool IsMarkedReadOnly(const std::string& name) noexcept;

// True for a regular file that is neither hidden nor a system file, where the platform has those.
bool IsVisibleRegularFile(const std::string& name) noexcept;

// The names in the working directory under which the file the program calls `name` stands: `name`
// itself when a file or a link stands under it; otherwise, where names are case-sensitive (Linux),
// every file or link whose name differs from `name` only in the case of its letters, sorted. Empty
// when there is none. (Windows names ignore case already.)
std::vector<std::string> NamesFor(const std::string& name);

// True when `name` is a symbolic link (on Windows, a reparse point that stands for another name).
// False when nothing stands there or it cannot be told; on Linux the opens refuse links anyway.
bool IsLink(const std::string& name) noexcept;

// How every message names a file: in double quotes. (league_folder.cpp, with the other wording.)
std::string Quoted(const std::string& name);

// The check both platform files make through the handle they will write the league with: whether
// the file open there, found to be `found`, is still the file `expected`, and its start, read by
// `readStart` through that same handle (it fills the buffer as far as the file goes and returns how
// much it read), still holds `expectedStart`. The start is read only when the file is the same.
using ReadStartThrough = std::function<std::size_t(std::span<std::uint8_t>)>;
bool StillAsRead(const FileIdentity& found, const ReadStartThrough& readStart,
                 const FileIdentity& expected, std::span<const std::uint8_t> expectedStart);

// The refusals the platform files detect, worded for the player in one place (league_folder.cpp):
// `name` is a link where the program wants a file; another program holds `name`; another copy of
// this program holds the folder lock.
[[noreturn]] void FailLinked(const std::string& name);
[[noreturn]] void FailInUse(const std::string& name);
[[noreturn]] void FailFolderInUse();

// Reads up to buffer.size() bytes from the start of the existing file `name` into `buffer`, with
// other readers shut out while it is open. Returns which file it read and the file's size.
FileIdentity ReadStart(const std::string& name, std::span<std::uint8_t> buffer);

// Overwrites the start of the existing file `name` with `bytes` and flushes the file to disk,
// provided that, once opened and shut to others, it is still the file `expected` and its start
// still holds `expectedStart`. Returns false, having written nothing, when it is not (a link now
// standing under `name` is not). `beforeWriting` as WriteLeagueHead (league_folder.h) states it.
// Never truncates. Where the file system refuses to open an existing file for writing in place
// (Linux: GVfs's FUSE paths, with EOPNOTSUPP), the file is written anew instead: copied with its
// new start under `temporaryName`, flushed, checked unchanged again (size, times, no other process
// holding it), and only then renamed over `name`, so that `name` is the whole old file or the whole
// new one at every moment; if `beforeWriting` throws, the copy goes and `name` is left as it was.
// `progress`, if set, hears of that copy as waits (`total` 0). Windows, where every league opens
// for writing in place, has no use for `temporaryName` and `progress`.
bool OverwriteStartIfUnchanged(const std::string& name, const FileIdentity& expected,
                               std::span<const std::uint8_t> expectedStart,
                               std::span<const std::uint8_t> bytes,
                               const std::function<void()>& beforeWriting,
                               const std::string& temporaryName, const SwitchProgress& progress);

// Tries whether the existing file `name` can be changed here, making and removing trial files where
// it must. Nothing (an empty code) when it can: it opens for writing in place, or, where the file
// system refuses that (Linux: GVfs's FUSE paths, with EOPNOTSUPP), a trial of writing anew
// succeeds: `name` read at an offset, and a new file made under `trialName`, flushed and moved over
// another made under `otherTrialName`, both then removed. Otherwise why the trial failed (GVfs over
// FTP, which only streams what it reads: ESPIPE). Any other refusal to open is left to the write
// itself to report, naming its step.
std::error_code TrialWriteRefusal(const std::string& name, const std::string& trialName,
                                  const std::string& otherTrialName);

// Makes a new file `name` holding `bytes`: written and flushed under `temporaryName`, then moved to
// `name` without replacing anything that stands there. On failure the temporary is removed.
// `progress`, if set, hears of every moment it waits (Windows: for a scanner to let go).
void CreateNew(const std::string& name, const std::string& temporaryName,
               std::span<const std::uint8_t> bytes, const SwitchProgress& progress);

// Makes a new file `to` holding a copy of the whole of `from`, the same way as CreateNew, telling
// `progress` (if set) how far it has got. Other programs are kept from writing `from` while it is
// copied where the platform can refuse them; where it cannot, the copy is placed only if `from`
// still has the size and modification and change times it had when the copy began (replaced under
// its name, the old file's change time moves too), and no other process holds it. Returns false,
// the temporary removed and nothing placed, when `from` changed; throws the in-use refusal when
// another program holds it.
bool CopyToNew(const std::string& from, const std::string& to, const std::string& temporaryName,
               const SwitchProgress& progress);

// Deletes the file `name`, even one marked read-only. On Linux the deletion is then flushed to disk
// (the folder is synced); Windows has no way to flush a folder, and the deletion is the system's.
// `progress`, if set, hears of every moment it waits (Windows: for a scanner to let go).
void Delete(const std::string& name, const SwitchProgress& progress);

// Deletes `name` if a file (or link) stands there; ignores every failure.
void RemoveIfPresent(const std::string& name) noexcept;

// Keeps every other copy of the program from switching the league folder while it lives: a switch
// holds it from its first step to its last, so that two copies never interleave their steps. Throws
// LeagueError when another copy holds it; never waits. On Windows it also holds LockFileName in the
// folder, so that copies in other sessions, and on other machines sharing the folder, are kept out.
inline constexpr const char* LockFileName = "manager-mode-switch.lock";
class FolderLock {
public:
    FolderLock();
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    std::intptr_t lock_;         // Linux: the folder's locked descriptor; Windows: its mutex
    std::intptr_t lockFile_ = 0; // Windows: the lock file in the folder, if one could be made
};

} // namespace LeagueFolder::Platform
