// Helpers shared by the tests: a fresh folder per test, made the working directory, and
// whole-file reads and writes.
#pragma once

#include "league/league_folder.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace TestSupport {

using Bytes = std::vector<std::uint8_t>;

// A league of `size` bytes with a recognisable pattern and `mode` at the manager-mode offset.
Bytes MakeLeague(std::size_t size, const LeagueFolder::ModeBytes& mode);
LeagueFolder::ModeBytes ModeBytesOf(const Bytes& league);

void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
std::optional<Bytes> ReadFile(const std::filesystem::path& path);
std::set<std::string> FolderEntries(const std::filesystem::path& folder = ".");

// A way another program changes the league at `path` behind a switch's back, each caught by one
// check of the league's write: a new file put in its place with the same length and head (a sync
// client, a save that replaces the file), the file grown, the file cut, and one byte of its head
// changed in place, before, in and after the mode bytes.
struct LeagueChange {
    const char* what;
    void (*apply)(const std::filesystem::path& path);
};
extern const LeagueChange LeagueChanges[6];
inline void PrintTo(const LeagueChange& change, std::ostream* out)
{
    *out << change.what;
}

// Makes a fresh temporary folder and the working directory for the life of the object; removes it
// afterwards.
class ScopedLeagueFolder {
public:
    ScopedLeagueFolder();
    ~ScopedLeagueFolder();
    ScopedLeagueFolder(const ScopedLeagueFolder&) = delete;
    ScopedLeagueFolder& operator=(const ScopedLeagueFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

} // namespace TestSupport
