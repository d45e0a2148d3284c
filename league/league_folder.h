// The three files of a league folder, and every operation the program performs on them.
//
// The league folder is the current working directory. Each operation opens the files it needs and
// closes them before it returns; only WriteLeagueHead runs another operation (`beforeWriting`, the
// side file's creation) while it holds the league open. A switch holds the folder's lock
// (Platform::FolderLock) around all of them. Every operation but FileExists reports failure by
// throwing LeagueError.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

namespace LeagueFolder {

inline constexpr const char* LeagueFileName = "League.dat";
inline constexpr const char* ModeBytesFileName = "MM_Temp.dat";
inline constexpr const char* BackupFileName = "backup of League.dat";

// Bytes read from and written back to the start of the league file.
inline constexpr std::size_t LeagueHeadSize = 1500;
// Offset in the league file of the first manager-mode byte.
inline constexpr std::size_t ModeBytesOffset = 1060;
// Number of manager-mode bytes.
inline constexpr std::size_t ModeBytesCount = 5;

static_assert(ModeBytesOffset + ModeBytesCount <= LeagueHeadSize);

// The first LeagueHeadSize bytes of the league file; index k holds the byte at offset k.
using LeagueHead = std::array<std::uint8_t, LeagueHeadSize>;
// The manager-mode bytes; index i holds the byte at league offset ModeBytesOffset + i.
using ModeBytes = std::array<std::uint8_t, ModeBytesCount>;

// Refusals of the program's own, as opposed to the failures the operating system reports. Their
// numbers lie above every Win32 system error code (below 16000) and every Linux errno (below 200),
// so that a number the player reads means one thing, the same on both platforms.
enum class LeagueErrc {
    LeagueTooShort = 20001,
    SideFileDamaged = 20002,
    LeagueChanged = 20003,
    LinkedFile = 20004,
    NamesDifferInCaseOnly = 20005,
    FileInUse = 20006,         // another program holds one of the files
    FolderInUse = 20007,       // another copy of this program is switching the folder
    SwitchedMeanwhile = 20008, // another run switched the folder after this one looked at it
    DownloadedCopy = 20009,    // the folder is a file manager's download of a network place
    HiddenFile = 20010,        // "League.dat" or "MM_Temp.dat" is marked hidden or system (Windows)
    ReadOnlyLeague = 20011,    // "League.dat" is marked read-only (Windows)
    CannotWriteHere = 20012,   // the file system lets "League.dat" be written neither in place
                               // nor anew (a network place that also refuses the move)
};
const std::error_category& LeagueCategory() noexcept;
std::error_code make_error_code(LeagueErrc code) noexcept;

// The one exception type of the league layer: an error number (the system's, or a LeagueErrc) and a
// description that names the file and the step that failed, e.g.
// `Could not write "League.dat": No space left on device`. what() returns the description.
class LeagueError : public std::system_error {
public:
    LeagueError(std::error_code code, std::string description);
    const char* what() const noexcept override;

private:
    std::string description_;
};

// The three files are found under their names in any case, as on Windows and under Wine, where the
// game may have made "league.dat": when no file has exactly the name, a file whose name differs
// from it only in the case of its letters is that file, and is used under the name it has. Files
// the program makes get the exact names above.

// True when a regular file of that name, in any case, exists in the working directory. A directory,
// or a file the platform marks hidden or system, counts as absent. Never throws.
bool FileExists(const std::string& name) noexcept;

// Which file a name led to, and how long it was: the volume, the file's number on it (device and
// inode, or volume serial number and file ID) and its size in bytes.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The head of "League.dat" as it was read, and the file it was read from.
struct LeagueHeadRead {
    LeagueHead head{};
    FileIdentity file;
};

// Told, again and again while a switch takes long, how far it has got: the bytes of the first
// backup's copy made so far and the league's size; or, with `total` 0, only that a step waits a
// moment (for a scanner to let go of a file). Called between pieces that each take a fraction of a
// second, on the thread that switches, so that a window can run its loop meanwhile; must not throw.
using SwitchProgress = std::function<void(std::uint64_t copied, std::uint64_t total)>;

// Reads the head of "League.dat". Refuses a league shorter than LeagueHeadSize, which could not be
// a whole league and which writing a head back would lengthen.
LeagueHeadRead ReadLeagueHead();
// Overwrites the head of the existing "League.dat" with `head` in place and flushes it to disk; the
// rest of the file and its length stay as they are. Writes only if "League.dat" is still the file
// `asRead` was read from, of the same length and still holding the head read, as seen through the
// write's own open; otherwise throws LeagueErrc::LeagueChanged and writes nothing, so that a league
// the game saved meanwhile never gets an older head.
//
// `beforeWriting`, if given, is a step that must come before the write and only where the write can
// be made (the side file of a switch off). It runs once the league is open for writing, shut to
// others and found unchanged, right before its first byte is written (written anew: right before
// the new league is moved into place). If it throws, nothing is written. On Linux, where nothing
// shuts others out for its duration, the league is checked again after it; found changed then, it
// throws LeagueErrc::LeagueChanged and writes nothing. This is the contract; the platforms'
// OverwriteStartIfUnchanged keep it.
//
// Where the league cannot be opened for writing in place (a network place mounted by GVfs), it is
// written anew beside itself and moved into place instead, and `progress`, if given, hears of the
// copy as waits.
void WriteLeagueHead(const LeagueHead& head, const LeagueHeadRead& asRead,
                     const std::function<void()>& beforeWriting = {},
                     const SwitchProgress& progress = {});

// Reads the saved bytes from "MM_Temp.dat". Refuses a side file shorter than ModeBytesCount.
ModeBytes ReadModeBytes();
// Creates "MM_Temp.dat" holding the bytes, flushed to disk. It is written under a temporary name
// and only then moved into place, so a side file that stands under its real name is always whole.
// Fails, changing nothing, when "MM_Temp.dat" already exists. `progress`, if given, hears of any
// wait.
void WriteModeBytes(const ModeBytes& bytes, const SwitchProgress& progress = {});
// Deletes "MM_Temp.dat"; on Linux the deletion is flushed to disk (see Platform::Delete).
// `progress`, if given, hears of any wait.
void DeleteModeBytes(const SwitchProgress& progress = {});
// Removes what a crash may have left under the temporary names: by then each is either incomplete
// or a second name of a file already in place. Run after a switch has finished; never throws.
void RemoveLeftoverTemporaries() noexcept;

// The player's words for `name` being marked with `attribute` ("hidden" or "system"): the program
// then cannot tell which way the league stands.
std::string HiddenFileText(const std::string& name, const char* attribute);

// Checks the folder's names before a switch changes anything. Throws LeagueErrc::LinkedFile when
// "League.dat", "MM_Temp.dat", "backup of League.dat" or a temporary of one is a symbolic link (on
// Windows, one that stands for another name): a league folder may come from a stranger, and a link
// in it could lead a switch to copy a file of the player's from anywhere into the folder and
// overwrite its start (on Linux every open refuses links as well). Throws
// LeagueErrc::NamesDifferInCaseOnly when two or more files stand for one of the three names in
// different cases and none has it exactly: the program cannot tell which is meant. Throws
// LeagueErrc::ReadOnlyLeague when "League.dat" is marked read-only (Windows), before any step
// rather than after the backup.
void CheckFolderNames();

// Throws LeagueErrc::CannotWriteHere, before any step, when the folder's file system lets
// "League.dat" be written neither in place nor anew beside itself (Platform::TrialWriteRefusal): a
// switch would otherwise fail only after its backup and side file. Trial files it makes are gone
// when it returns.
void CheckLeagueCanBeWritten();

// Copies "League.dat" to "backup of League.dat" unless a regular file of that name already exists.
// Like the side file, the copy is made under a temporary name and moved into place once whole, and
// only if the league is still the file it began to copy, unchanged (size, modification and change
// times) and held by no other program: otherwise the temporary goes and it throws
// LeagueErrc::LeagueChanged (or the in-use refusal), so that no backup ever mixes two versions.
// `progress`, if given, hears how far the copy has got.
void BackupLeagueOnce(const SwitchProgress& progress = {});

} // namespace LeagueFolder

template <>
struct std::is_error_code_enum<LeagueFolder::LeagueErrc> : std::true_type {
};
