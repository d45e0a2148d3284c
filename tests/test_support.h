// Helpers shared by the tests: a fresh folder per test, made the working directory, and
// whole-file reads and writes.
#pragma once

#include "league/league_folder.h"

#include <cstdint>
#include <filesystem>
#include <optional>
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
