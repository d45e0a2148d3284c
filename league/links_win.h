// Windows: which reparse points the league layer takes for links.
#pragma once

#include <windows.h>

namespace LeagueFolder::Platform {

// True for a file whose attributes and reparse tag say it stands for another name: a symbolic link
// or a junction (a name surrogate). A file that OneDrive or another cloud-sync client keeps online
// only, or one deduplicated, is a reparse point too, but it is the file itself, the player's
// league.
bool StandsForAnotherName(DWORD attributes, DWORD reparseTag) noexcept;

} // namespace LeagueFolder::Platform
