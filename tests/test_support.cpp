/*
 * Builds test leagues from a fixed byte pattern with mode bytes at their offset, reads and writes
 * whole files, and lists a folder's entry names. LeagueChanges lists ways another program can
 * change a league behind a switch's back. ScopedLeagueFolder gives each test a fresh temporary
 * folder as its working directory. When it ends, it returns to the previous directory and deletes
 * the folder, even where a test left it unwritable.
 */
#include "test_support.h"

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace TestSupport {

Bytes MakeLeague(std::size_t size, const LeagueFolder::ModeBytes& mode)
{
    Bytes league(size);
    // Each byte is derived from its index: byte 0 is 7, byte 1 is 138, and byte 2 is 269 % 251 =
    // 18. The pattern repeats only every 251 bytes.
    for (std::size_t i = 0; i < size; ++i)
        league[i] = static_cast<std::uint8_t>((i * 131 + 7) % 251);
    // Mode bytes that would fall past the end of a short league are left out.
    for (std::size_t i = 0; i < mode.size() && LeagueFolder::ModeBytesOffset + i < size; ++i)
        league[LeagueFolder::ModeBytesOffset + i] = mode[i];
    return league;
}

LeagueFolder::ModeBytes ModeBytesOf(const Bytes& league)
{
    LeagueFolder::ModeBytes mode{};
    // at() throws std::out_of_range for a league too short to hold the mode bytes.
    for (std::size_t i = 0; i < mode.size(); ++i)
        mode[i] = league.at(LeagueFolder::ModeBytesOffset + i);
    return mode;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // The stream's state after the write catches a file that could not be opened as well as a
    // failed write.
    if (!out)
        throw std::runtime_error("test could not write " + path.string());
}

std::optional<Bytes> ReadFile(const std::filesystem::path& path)
{
    // Anything but a regular file, whether missing or a folder, gives nullopt rather than an empty
    // read.
    if (!std::filesystem::is_regular_file(path))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> FolderEntries(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

namespace {

void FlipByteInPlace(const std::filesystem::path& path, std::size_t offset)
{
    // Precondition: the file exists.
    Bytes league = *ReadFile(path);
    // XOR with 0xFF changes the byte whatever its value; for example, 0x12 becomes 0xED.
    league.at(offset) ^= 0xFF;
    WriteFile(path, league);
}

} // namespace

const LeagueChange LeagueChanges[6] = {
    {"replaced by a file with the same head",
     [](const std::filesystem::path& path) {
         Bytes league = *ReadFile(path);
         // The new file keeps the league's length and head but has a different last byte. Renaming
         // it over the league makes the league's path name a different file.
         league.back() ^= 0xFF;
         std::filesystem::path newer = path;
         newer += ".new";
         WriteFile(newer, league);
         std::filesystem::rename(newer, path);
     }},
    {"grown",
     [](const std::filesystem::path& path) {
         Bytes league = *ReadFile(path);
         // Appends 100 bytes of 0x5A.
         league.resize(league.size() + 100, 0x5A);
         WriteFile(path, league);
     }},
    {"cut", [](const std::filesystem::path& path) { std::filesystem::resize_file(path, 1600); }},
    // Each part of the head on its own: the check must compare all of it.
    {"head changed in place before the mode bytes",
     [](const std::filesystem::path& path) { FlipByteInPlace(path, 100); }},
    {"mode bytes changed in place",
     [](const std::filesystem::path& path) {
         FlipByteInPlace(path, LeagueFolder::ModeBytesOffset + 2);
     }},
    {"head changed in place at its last byte",
     [](const std::filesystem::path& path) {
         FlipByteInPlace(path, LeagueFolder::LeagueHeadSize - 1);
     }},
};

ScopedLeagueFolder::ScopedLeagueFolder() : previous_(std::filesystem::current_path())
{
    std::random_device random;
    // create_directory returns false when the name is taken, so random names are tried until a new
    // folder is made.
    do
        path_ =
            std::filesystem::temp_directory_path() / ("league-test-" + std::to_string(random()));
    while (!std::filesystem::create_directory(path_));
    std::filesystem::current_path(path_);
}

ScopedLeagueFolder::~ScopedLeagueFolder()
{
    std::error_code ignored;
    // The destructor leaves the folder before deleting it, and the error-code overloads keep it
    // from throwing.
    std::filesystem::current_path(previous_, ignored);
    // Tests may leave read-only files or folders behind; make them removable first.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    // The folder itself also needs owner rights, or its entries could not be removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

} // namespace TestSupport
