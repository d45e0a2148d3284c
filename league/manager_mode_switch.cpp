#include "league/manager_mode_switch.h"

#include "league/league_folder.h"
#include "league/platform_files.h"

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

SwitchResult SwitchOff()
{
    LeagueHead head = ReadLeagueHead();
    ModeBytes saved{};
    for (std::size_t i = 0; i < ModeBytesCount; ++i) {
        saved[i] = head[ModeBytesOffset + i];
        head[ModeBytesOffset + i] = 0;
    }
    BackupLeagueOnce();
    // The side file is whole and on disk before the league loses its bytes, so a failure at any
    // point leaves them in one place or the other.
    WriteModeBytes(saved);
    WriteLeagueHead(head);
    return SwitchResult::TurnedOff;
}

SwitchResult SwitchOn()
{
    LeagueHead head = ReadLeagueHead();
    const ModeBytes saved = ReadModeBytes();
    for (std::size_t i = 0; i < ModeBytesCount; ++i)
        head[ModeBytesOffset + i] = saved[i];
    BackupLeagueOnce();
    // The league holds its bytes again, on disk, before their only other copy goes.
    WriteLeagueHead(head);
    DeleteModeBytes();
    return SwitchResult::TurnedOn;
}

} // namespace

SwitchResult SwitchManagerMode(LeagueState state)
{
    // Held for the whole switch: two copies started on one folder must not interleave their steps,
    // or one could write back bytes the other has just cleared and lose them.
    const Platform::FolderLock lock;
    switch (state) {
    case LeagueState::ManagerModeOn:
        return SwitchOff();
    case LeagueState::ManagerModeOff:
        return SwitchOn();
    case LeagueState::LeagueMissing:
        break;
    }
    throw LeagueError(std::make_error_code(std::errc::no_such_file_or_directory),
                      std::string("There is no \"") + LeagueFileName +
                          "\" in this folder, so there is nothing to switch.");
}

} // namespace LeagueFolder
