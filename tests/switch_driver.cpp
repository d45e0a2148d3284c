// Runs one switch in the working directory, as the program does, and reports how it went: the
// result on standard output and status 0, or the error's number and description on standard error
// and status 1. Status 2 when there is no league to switch. The fault tests drive it.
#include "league/league_folder.h"
#include "league/manager_mode_switch.h"

#include <cstdio>

int main()
{
    using namespace LeagueFolder;
    const LeagueState state = DetectLeagueState();
    if (state == LeagueState::LeagueMissing) {
        std::fputs("no league here\n", stderr);
        return 2;
    }
    try {
        const SwitchResult result = SwitchManagerMode(state);
        std::puts(result == SwitchResult::TurnedOff ? "TurnedOff" : "TurnedOn");
        return 0;
    } catch (const LeagueError& error) {
        std::fprintf(stderr, "%d: %s\n", error.code().value(), error.what());
        return 1;
    }
}
