#include "league/manager_mode_switch.h"

#include "league/league_folder.h"
#include "league/platform_files.h"

#include <optional>
#include <string>

namespace LeagueFolder {

namespace {

// Why no switch can be made in this folder, whatever its files say; nothing when one can.
std::optional<LeagueError> FolderRefusal()
{
    if (Platform::InDownloadedCopyFolder())
        return LeagueError(LeagueErrc::DownloadedCopy,
                           "This League.dat is a download from a network place, not the league "
                           "itself. Mount the share, or copy the league here first.");
    // The side file's presence is the league's state: one the player cannot see (or a league)
    // must not be taken silently as absent.
    for (const char* name : {LeagueFileName, ModeBytesFileName})
        if (const char* attribute = Platform::HidingAttribute(name))
            return LeagueError(LeagueErrc::HiddenFile, HiddenFileText(name, attribute));
    return std::nullopt;
}

} // namespace

LeagueState DetectLeagueState() noexcept
{
    try {
        if (FolderRefusal())
            return LeagueState::LeagueMissing;
    } catch (...) {
        return LeagueState::LeagueMissing;
    }
    if (!FileExists(LeagueFileName))
        return LeagueState::LeagueMissing;
    if (FileExists(ModeBytesFileName))
        return LeagueState::ManagerModeOff;
    return LeagueState::ManagerModeOn;
}

std::string LeagueMissingReason()
{
    const std::optional<LeagueError> refusal = FolderRefusal();
    return refusal ? refusal->what() : "";
}

namespace {

SwitchResult SwitchOff(const SwitchProgress& progress)
{
    const LeagueHeadRead read = ReadLeagueHead();
    LeagueHead head = read.head;
    ModeBytes saved{};
    for (std::size_t i = 0; i < ModeBytesCount; ++i) {
        saved[i] = head[ModeBytesOffset + i];
        head[ModeBytesOffset + i] = 0;
    }
    BackupLeagueOnce(progress);
    // The side file is made only once the league is open for writing and found unchanged, so that
    // a switch refused there leaves no side file to say the opposite of the league; and it is whole
    // and on disk before the league loses its bytes, so that a failure at any later point leaves
    // them in one place or the other.
    bool sideFileMade = false;
    try {
        WriteLeagueHead(
            head, read,
            [&] {
                WriteModeBytes(saved, progress);
                sideFileMade = true;
            },
            progress);
    } catch (const LeagueError& refusal) {
        // Found changed or taken after the side file was made, the league was not written: the
        // side file goes again, or it would say manager mode is off in a league that has it on.
        // Should that fail, the side file stays, holding the bytes the league had when read.
        if (sideFileMade && (refusal.code() == LeagueErrc::LeagueChanged ||
                             refusal.code() == LeagueErrc::FileInUse)) {
            try {
                DeleteModeBytes();
            } catch (const LeagueError&) {
            }
        }
        throw;
    }
    return SwitchResult::TurnedOff;
}

SwitchResult SwitchOn(const SwitchProgress& progress)
{
    const LeagueHeadRead read = ReadLeagueHead();
    LeagueHead head = read.head;
    const ModeBytes saved = ReadModeBytes();
    for (std::size_t i = 0; i < ModeBytesCount; ++i)
        head[ModeBytesOffset + i] = saved[i];
    BackupLeagueOnce(progress);
    // The league holds its bytes again, on disk, before their only other copy goes.
    WriteLeagueHead(head, read, {}, progress);
    DeleteModeBytes(progress);
    return SwitchResult::TurnedOn;
}

} // namespace

// Refuses a switch the window offered from a look at the folder that is no longer true: another run
// of the program switched it since (its side file came or went).
void CheckStillAsFound(LeagueState state)
{
    const LeagueState now = DetectLeagueState();
    // A league that has gone is reported by the read that needs it, naming the file.
    if (now == state || now == LeagueState::LeagueMissing)
        return;
    throw LeagueError(LeagueErrc::SwitchedMeanwhile,
                      "This league was switched by another run of this program after this window "
                      "opened, so this window changed nothing. Close it and run the program "
                      "again.");
}

SwitchResult SwitchManagerMode(LeagueState state, const SwitchProgress& progress)
{
    if (const std::optional<LeagueError> refusal = FolderRefusal())
        throw LeagueError(refusal->code(),
                          std::string(refusal->what()) + " This program changed nothing.");
    if (state == LeagueState::LeagueMissing)
        throw LeagueError(std::make_error_code(std::errc::no_such_file_or_directory),
                          std::string("There is no \"") + LeagueFileName +
                              "\" in this folder, so there is nothing to switch.");
    // Held for the whole switch: two copies started on one folder must not interleave their steps,
    // or one could write back bytes the other has just cleared and lose them.
    const Platform::FolderLock lock;
    CheckStillAsFound(state);
    CheckFolderNames();
    CheckLeagueCanBeWritten();
    const SwitchResult result =
        state == LeagueState::ManagerModeOn ? SwitchOff(progress) : SwitchOn(progress);
    RemoveLeftoverTemporaries();
    return result;
}

} // namespace LeagueFolder
