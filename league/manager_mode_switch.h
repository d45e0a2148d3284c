// Start-up detection of a league folder's state, and the switch of its manager mode.
#pragma once

#include "league/league_folder.h"

#include <string>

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

// Which state the working directory is in, from which files are present. Never throws. A folder in
// which no switch could be true counts as LeagueMissing whatever it holds: see LeagueMissingReason.
LeagueState DetectLeagueState() noexcept;

// Why the working directory counts as holding no league although a "League.dat" may be there, in
// words for the player; empty when there is no such reason. The folder is where KDE's file manager
// put a download of a League.dat that lies on a network place it cannot mount (kioexec's cache): a
// switch there would change only that copy, and the side file would go with it. Or "League.dat" or
// "MM_Temp.dat" is marked hidden or system (Windows): taken as absent, the side file's presence,
// which is the league's state, would be read wrong.
std::string LeagueMissingReason();

// Switches manager mode off (state ManagerModeOn) or on (ManagerModeOff); throws LeagueError when a
// file step fails. Whatever step fails, the five manager-mode bytes survive in "League.dat" or in a
// whole "MM_Temp.dat", and a later run finishes the job. Before its first step it refuses, changing
// nothing, a folder it cannot switch: another copy of the program at work there, a link or names in
// two cases, a league that can be written neither in place nor anew (see CheckFolderNames and
// CheckLeagueCanBeWritten). `progress`, if given, hears how far the first backup's copy has got (a
// switch that finds a backup copies nothing), and of every wait. The switch may run on any one
// thread; it holds no state between calls.
SwitchResult SwitchManagerMode(LeagueState state, const SwitchProgress& progress = {});

} // namespace LeagueFolder
