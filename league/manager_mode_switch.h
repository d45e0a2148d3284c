// Start-up detection of a league folder's state, and the switch of its manager mode.
#pragma once

#include "league/league_folder.h"

namespace LeagueFolder {

enum class LeagueState {
    LeagueMissing,  // no "League.dat": not a league folder, nothing to switch
    ManagerModeOn,  // "League.dat" without "MM_Temp.dat": the switch turns manager mode off
    ManagerModeOff, // "League.dat" and "MM_Temp.dat": the switch turns manager mode on
};

enum class SwitchResult {
    TurnedOff,
    TurnedOn,
};

// Which state the working directory is in, from which files are present. Never throws.
LeagueState DetectLeagueState() noexcept;

// Switches manager mode off (state ManagerModeOn) or on (ManagerModeOff); throws LeagueError when a
// file step fails. Whatever step fails, the five manager-mode bytes survive in "League.dat" or in a
// whole "MM_Temp.dat", and a later run finishes the job. `progress`, if given, hears how far the
// first backup's copy has got (a switch that finds a backup copies nothing). The switch may run on
// any one thread; it holds no state between calls.
SwitchResult SwitchManagerMode(LeagueState state, const CopyProgress& progress = {});

} // namespace LeagueFolder
