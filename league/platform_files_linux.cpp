// Linux implementation of the league layer's file tasks, made of the primitives in files_linux.cpp
// (descriptors, locks, flushes, placing with Linux's own renameat2). Who holds a file open is asked
// of /proc in file_users_linux.cpp; the copy of a whole file, with Linux's copy_file_range and
// sync_file_range, is in copy_linux.cpp; the league written anew where it cannot be written in
// place, in written_anew_linux.cpp.
//
// Sharing: POSIX has no share modes, so the "no other readers" rule of a read is approximated in
// two ways, each time the program opens an existing file to read it or the league to write it. An
// advisory exclusive flock(), taken without waiting, keeps out every program that locks the file
// the same way (a second copy of this one included). Then the file must be open in no other process
// at all (file_users.h), which catches the programs that never lock, the game under Wine among
// them. A switch as a whole holds an exclusive flock() on the folder itself
// (folder_lock_linux.cpp). Where the file system cannot take a flock() (NFS on a descriptor opened
// for reading, some FUSE and network file systems), the program goes on with the in-use check
// alone: that still sees the processes of this machine, but no longer a copy of the program or the
// game on another machine that shares the folder.
//
// Changes behind the program's back: the league is written only through a descriptor that, once
// locked and checked, is found to lead to the file that was read (same device and inode), of the
// same length and still holding the head that was read; a league the game saved or a sync client
// replaced in the meantime is left alone. Likewise a backup is placed only if the league the copy
// read still has the size and modification and change times it had when the copy began (a league
// put in its place changes the old one's change time too, as it loses its name), and no other
// process holds it: no backup mixes two versions.
//
// Durability: every write is fsync()ed before the caller moves on, and new files are made whole
// under a temporary name, then linked into place with RENAME_NOREPLACE (or link() + unlink() where
// the file system lacks it, or a rename() once nothing stands there where it has neither: see
// PlaceWithoutReplacing), and the folder is fsync()ed. A file under its real name is therefore
// never a partial one, and an existing one is never replaced, but for the league written anew where
// it cannot be written in place (ReplaceIfUnchanged), which is renamed over the league it was
// copied from once checked.
#include "league/platform_files.h"

#include "league/files_linux.h"
#include "league/league_folder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace LeagueFolder::Platform {

namespace {

bool IsFileOrLink(const char* name)
{
    struct stat status {};
    return ::lstat(name, &status) == 0 && (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode));
}

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

std::vector<std::string> NamesFor(const std::string& name)
{
    if (IsFileOrLink(name.c_str()))
        return {name};
    std::vector<std::string> found;
    // Closed however the look ends, an allocation that throws included.
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir("."), &::closedir);
    if (!folder)
        return found; // the step that needs the file reports why
    while (const dirent* entry = ::readdir(folder.get()))
        if (SameIgnoringCase(entry->d_name, name) && IsFileOrLink(entry->d_name))
            found.emplace_back(entry->d_name);
    std::sort(found.begin(), found.end());
    return found;
}

bool InDownloadedCopyFolder() noexcept
{
    std::array<char, PATH_MAX> buffer{};
    if (!::getcwd(buffer.data(), buffer.size()))
        return false;
    std::string_view path(buffer.data());
    // The last three names of the path, last first.
    std::array<std::string_view, 3> names;
    for (std::string_view& name : names) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string_view::npos)
            return false;
        name = path.substr(slash + 1);
        path = path.substr(0, slash);
    }
    const auto digits = [](std::string_view text) {
        return !text.empty() &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::size_t underscore = names[0].find('_');
    return names[2] == "kioexec" && names[1] == "krun" && underscore != std::string_view::npos &&
           digits(names[0].substr(0, underscore)) && digits(names[0].substr(underscore + 1));
}

const char* HidingAttribute(const std::string&) noexcept
{
    return nullptr;
}

bool IsMarkedReadOnly(const std::string&) noexcept
{
    return false;
}

bool IsLink(const std::string& name) noexcept
{
    struct stat status {};
    return ::lstat(name.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool IsVisibleRegularFile(const std::string& name) noexcept
{
    struct stat status {};
    return ::stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

FileIdentity ReadStart(const std::string& name, std::span<std::uint8_t> buffer)
{
    FileDescriptor file(OpenFileOrFail(name, O_RDONLY, "Could not open " + Quoted(name)));
    LockAndRefuseIfInUse(file.Get(), name);
    const std::string readStep = "Could not read " + Quoted(name);
    const FileIdentity identity = IdentityOrFail(file.Get(), readStep);
    ReadUpTo(file.Get(), buffer, readStep);
    return identity;
}

bool OverwriteStartIfUnchanged(const std::string& name, const FileIdentity& expected,
                               std::span<const std::uint8_t> expectedStart,
                               std::span<const std::uint8_t> bytes,
                               const std::function<void()>& beforeWriting,
                               const std::string& temporaryName, const SwitchProgress& progress)
{
    // Read and write: the start is read back through this very descriptor, under its lock, so that
    // what is checked is what gets written over. A link put in the league's place is not the
    // league.
    const int fd = Open(name, O_RDWR | O_NOFOLLOW);
    const int error = errno;
    if (fd < 0 && error == ELOOP)
        return false;
    // GVfs's FUSE paths (a network place mounted by GNOME) open no existing file for writing.
    if (fd < 0 && error == EOPNOTSUPP)
        return ReplaceIfUnchanged(
            {name, expected, expectedStart, bytes, beforeWriting, temporaryName, progress});
    if (fd < 0)
        Fail(error, "Could not open " + Quoted(name) + " for writing");
    FileDescriptor file(fd);
    if (!StillTheLeague(file.Get(), name, expected, expectedStart))
        return false;
    if (beforeWriting) {
        beforeWriting();
        if (!StillTheLeague(file.Get(), name, expected, expectedStart))
            return false;
    }
    WriteAllAt(file.Get(), bytes, 0, "Could not write " + Quoted(name));
    SyncOrFail(file.Get(), "Could not save " + Quoted(name) + " to disk");
    CloseChecked(file, "Could not save " + Quoted(name) + " to disk");
    return true;
}

void CreateNew(const std::string& name, const std::string& temporaryName,
               std::span<const std::uint8_t> bytes, const SwitchProgress&)
{
    CreateThroughTemporary(
        name, temporaryName,
        [&](int fd) { WriteAllAt(fd, bytes, 0, "Could not write " + Quoted(name)); },
        [] { return true; });
}

bool CopyToNew(const std::string& from, const std::string& to, const std::string& temporaryName,
               const SwitchProgress& progress)
{
    FileDescriptor source(OpenFileOrFail(from, O_RDONLY, "Could not open " + Quoted(from)));
    LockAndRefuseIfInUse(source.Get(), from);
    const std::string step = "Could not copy " + Quoted(from) + " to " + Quoted(to);
    const FileVersion before = VersionOrFail(source.Get(), step);
    return CreateThroughTemporary(
        to, temporaryName, [&](int fd) { CopyFileContents(source.Get(), fd, progress, step); },
        // POSIX cannot keep another program from writing the league while it is copied: a backup
        // is placed only if nothing did, and nothing holds it now.
        [&] {
            if (VersionOrFail(source.Get(), step) != before)
                return false;
            LockAndRefuseIfInUse(source.Get(), from);
            return true;
        },
        Placing::WithoutReplacing, CopyMode);
}

void Delete(const std::string& name, const SwitchProgress&)
{
    if (::unlink(name.c_str()) != 0) {
        const int error = errno;
        Fail(error, "Could not delete " + Quoted(name));
    }
    SyncFolder();
}

void RemoveIfPresent(const std::string& name) noexcept
{
    ::unlink(name.c_str());
}

} // namespace LeagueFolder::Platform
