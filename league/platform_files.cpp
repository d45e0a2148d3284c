// What platform_files.h declares alike for both platforms: the quoting of a name, the check of a
// file against what was read, and the refusals whose words the player reads.
#include "league/platform_files.h"

#include "league/league_folder.h"

#include <algorithm>
#include <vector>

namespace LeagueFolder {

std::string Platform::Quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

// Compares the volume, file number and size first and reads through the handle only when all three
// match, so a replaced or resized file returns false without a read.
bool Platform::StillAsRead(const FileIdentity& found, const ReadStartThrough& readStart,
                           const FileIdentity& expected,
                           std::span<const std::uint8_t> expectedStart)
{
    if (found != expected)
        return false;
    // Sized to `expectedStart`, so the read asks for exactly the expected bytes: 1500 for a league
    // head.
    std::vector<std::uint8_t> start(expectedStart.size());
    // A file shorter than `expectedStart` fills fewer bytes and fails the count before any
    // compare. A 1000-byte file read for a 1500-byte head returns false.
    return readStart(start) == start.size() &&
           std::equal(start.begin(), start.end(), expectedStart.begin());
}

void Platform::FailLinked(const std::string& name)
{
    throw LeagueError(LeagueErrc::LinkedFile,
                      Quoted(name) +
                          " is a link, not a file. This program only works on files that lie in "
                          "the league folder itself, so it changed nothing. Put the file itself in "
                          "the league folder in place of the link, then run this program again.");
}

void Platform::FailInUse(const std::string& name)
{
    // SwitchOff treats this code like LeagueChanged: a side file it already made is deleted again.
    throw LeagueError(LeagueErrc::FileInUse,
                      Quoted(name) +
                          " is in use by another program. Is the game still running? Close it "
                          "and try again.");
}

void Platform::FailFolderInUse()
{
    throw LeagueError(LeagueErrc::FolderInUse,
                      "The league folder is in use by another copy of this program. Close it and "
                      "try again.");
}

} // namespace LeagueFolder
