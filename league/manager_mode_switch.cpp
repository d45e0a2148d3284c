#include "league/manager_mode_switch.h"

#include "league/league_folder.h"
#include "league/platform_files.h"

#include <string>

namespace LeagueFolder {

namespace {

const char* const DownloadedCopyText =
    "This League.dat is a download from a network place, not the league itself. Mount the share, "
    "or copy the league here first.";

} // namespace

LeagueState DetectLeagueState() noexcept
{
    if (Platform::InDownloadedCopyFolder() || !FileExists(LeagueFileName))
        return LeagueState::LeagueMissing;
    if (FileExists(ModeBytesFileName))
        return LeagueState::ManagerModeOff;
    return LeagueState::ManagerModeOn;
}

namespace {

SwitchResult SwitchOff(const CopyProgress& progress)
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
    WriteLeagueHead(head, read, [&] { WriteModeBytes(saved); });
    return SwitchResult::TurnedOff;
}

SwitchResult SwitchOn(const CopyProgress& progress)
{
    const LeagueHeadRead read = ReadLeagueHead();
    LeagueHead head = read.head;
    const ModeBytes saved = ReadModeBytes();
    for (std::size_t i = 0; i < ModeBytesCount; ++i)
        head[ModeBytesOffset + i] = saved[i];
    BackupLeagueOnce(progress);
    // The league holds its bytes again, on disk, before their only other copy goes.
    WriteLeagueHead(head, read);
    DeleteModeBytes();
    return SwitchResult::TurnedOn;
}

} // namespace

std::string LeagueMissingReason()
{
    return Platform::InDownloadedCopyFolder() ? DownloadedCopyText : "";
}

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

SwitchResult SwitchManagerMode(LeagueState state, const CopyProgress& progress)
{
    if (Platform::InDownloadedCopyFolder())
        throw LeagueError(LeagueErrc::DownloadedCopy,
                          std::string(DownloadedCopyText) + " This program changed nothing.");
    if (state == LeagueState::LeagueMissing)
        throw LeagueError(std::make_error_code(std::errc::no_such_file_or_directory),
                          std::string("There is no \"") + LeagueFileName +
                              "\" in this folder, so there is nothing to switch.");
    // Held for the whole switch: two copies started on one folder must not interleave their steps,
    // or one could write back bytes the other has just cleared and lose them.
    const Platform::FolderLock lock;
    CheckStillAsFound(state);
    CheckFolderNames();
    const SwitchResult result =
        state == LeagueState::ManagerModeOn ? SwitchOff(progress) : SwitchOn(progress);
    RemoveLeftoverTemporaries();
    return result;
}

} // namespace LeagueFolder
