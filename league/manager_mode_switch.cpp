#include "league/manager_mode_switch.h"

#include "league/league_folder.h"
#include "league/platform_files.h"

#include <string>

namespace LeagueFolder {

LeagueState DetectLeagueState() noexcept
{
    if (!FileExists(LeagueFileName))
        return LeagueState::LeagueMissing;
    if (FileExists(ModeBytesFileName))
        return LeagueState::ManagerModeOff;
    return LeagueState::ManagerModeOn;
}

namespace {

// The league was changed by another program after it was read, so it was left as that program made
// it, with its own manager-mode bytes: the side file this switch made holds another league's bytes
// and goes again, so that the folder is as it was before the switch (a backup it took stays).
[[noreturn]] void UndoSideFileAfter(const LeagueError& leagueChanged)
{
    try {
        DeleteModeBytes();
    } catch (const LeagueError& error) {
        throw LeagueError(leagueChanged.code(),
                          std::string(leagueChanged.what()) + " " + error.what() + ". Delete \"" +
                              ModeBytesFileName + "\" before you run this program again.");
    }
    throw leagueChanged;
}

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
    // The side file is whole and on disk before the league loses its bytes, so a failure at any
    // point leaves them in one place or the other.
    WriteModeBytes(saved);
    try {
        WriteLeagueHead(head, read);
    } catch (const LeagueError& error) {
        if (error.code() == LeagueErrc::LeagueChanged)
            UndoSideFileAfter(error);
        throw;
    }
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

SwitchResult SwitchManagerMode(LeagueState state, const CopyProgress& progress)
{
    // Held for the whole switch: two copies started on one folder must not interleave their steps,
    // or one could write back bytes the other has just cleared and lose them.
    const Platform::FolderLock lock;
    switch (state) {
    case LeagueState::ManagerModeOn:
        CheckFolderNames();
        return SwitchOff(progress);
    case LeagueState::ManagerModeOff:
        CheckFolderNames();
        return SwitchOn(progress);
    case LeagueState::LeagueMissing:
        break;
    }
    throw LeagueError(std::make_error_code(std::errc::no_such_file_or_directory),
                      std::string("There is no \"") + LeagueFileName +
                          "\" in this folder, so there is nothing to switch.");
}

} // namespace LeagueFolder
