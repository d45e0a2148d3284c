// Linux implementation of the league layer's file tasks (it calls Linux's own renameat2). Who holds
// a file open is asked of /proc in file_users_linux.cpp; the copy of a whole file, with Linux's
// copy_file_range and sync_file_range, is in copy_linux.cpp.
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

#include "league/file_users.h"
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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace LeagueFolder::Platform {

[[noreturn]] void Fail(int error, const std::string& step)
{
    const std::error_code code(error, std::system_category());
    throw LeagueError(code, step + ": " + code.message());
}

void WriteAllAt(int fd, std::span<const std::uint8_t> bytes, off_t offset, const std::string& step)
{
    while (!bytes.empty()) {
        const ssize_t written =
            RetryAfterSignal([&] { return ::pwrite(fd, bytes.data(), bytes.size(), offset); });
        if (written < 0)
            Fail(errno, step);
        // A file system that takes nothing, and says no more, would be asked again for ever; as
        // SQLite does, the program takes it for a full disk.
        if (written == 0)
            Fail(ENOSPC, step);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += written;
    }
}

int Open(const std::string& name, int flags, mode_t mode)
{
    return RetryAfterSignal(
        [&] { return ::open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode); });
}

int OpenOrFail(const std::string& name, int flags, const std::string& step, mode_t mode)
{
    const int fd = Open(name, flags, mode);
    if (fd < 0)
        Fail(errno, step);
    return fd;
}

namespace {

// Opens one of the program's existing files without following a symbolic link under its name.
int OpenFileOrFail(const std::string& name, int flags, const std::string& step)
{
    const int fd = Open(name, flags | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP)
        FailLinked(name);
    if (fd < 0)
        Fail(errno, step);
    return fd;
}

// Whether flock() failed because the file system does not lock that way, not because something
// holds the lock: NFS turns flock() into a POSIX lock, which a descriptor opened only for reading
// (or a folder) cannot take (EBADF); some network and FUSE file systems have no locks at all.
bool LockingUnsupported(int error)
{
    return error == EBADF || error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP ||
           error == ENOSYS;
}

} // namespace

bool LockOrFail(int fd, const std::string& step)
{
    const int result = RetryAfterSignal([&] { return ::flock(fd, LOCK_EX | LOCK_NB); });
    if (result == 0)
        return true;
    const int error = errno;
    if (error == EWOULDBLOCK)
        return false;
    if (LockingUnsupported(error))
        return true;
    Fail(error, step);
}

namespace {

// Takes the advisory lock on the file `fd` has open, named `name`, and refuses it (the in-use
// refusal) when another holds that lock or any other process has the file open at this moment: a
// look, not a hold, so it is made again right before each step (see the top).
void LockAndRefuseIfInUse(int fd, const std::string& name)
{
    if (!LockOrFail(fd, "Could not lock " + Quoted(name)) || IsOpenInAnotherProcess(fd))
        FailInUse(name);
}

void SyncOrFail(int fd, const std::string& step)
{
    if (::fsync(fd) != 0)
        Fail(errno, step);
}

void CloseChecked(FileDescriptor& file, const std::string& step)
{
    // close() is not retried on EINTR: on Linux the descriptor is gone whatever it returns.
    if (::close(file.Release()) != 0 && errno != EINTR)
        Fail(errno, step);
}

// A file the program creates under a temporary name: its descriptor and its name, held together.
// On every path out of a task that has not placed it, it is closed and removed.
class TemporaryFile {
public:
    // Creates `name` afresh with the permission bits `mode` (less the umask): O_EXCL refuses
    // anything that stands there, a symbolic link included, instead of writing through it.
    TemporaryFile(const std::string& name, const std::string& step, mode_t mode)
        : name_(name), file_(OpenOrFail(name, O_WRONLY | O_CREAT | O_EXCL, step, mode))
    {
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (!placed_)
            ::unlink(name_.c_str());
    }
    int Get() const { return file_.Get(); }
    void Close(const std::string& step) { CloseChecked(file_, step); }
    // Moved to its real name: no longer the program's to remove.
    void MarkPlaced() { placed_ = true; }

private:
    std::string name_;
    FileDescriptor file_;
    bool placed_ = false;
};

// Makes a rename, creation or deletion in the working directory durable.
void SyncFolder()
{
    FileDescriptor folder(
        OpenOrFail(".", O_RDONLY | O_DIRECTORY, "Could not open the league folder"));
    // Some file systems cannot sync a directory; for them there is nothing more to flush.
    if (::fsync(folder.Get()) != 0 && errno != EINVAL) {
        const int error = errno;
        Fail(error, "Could not save the league folder to disk");
    }
    CloseChecked(folder, "Could not save the league folder to disk");
}

// Whether nothing at all stands under `name`; a failure to tell is reported.
bool NothingStandsAt(const std::string& name, const std::string& step)
{
    struct stat status {};
    if (::lstat(name.c_str(), &status) == 0)
        return false;
    const int error = errno;
    if (error != ENOENT)
        Fail(error, step);
    return true;
}

// Moves `temporaryName` to `name` unless something already stands there.
void PlaceWithoutReplacing(const std::string& temporaryName, const std::string& name)
{
    const std::string step = "Could not create " + Quoted(name);
    if (::renameat2(AT_FDCWD, temporaryName.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
        return;
    int error = errno;
    // Refused because this file system (or its FUSE library) lacks the flag, not for a real error.
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        Fail(error, step);
    // link() fails on an existing name the same way.
    if (::link(temporaryName.c_str(), name.c_str()) == 0) {
        ::unlink(temporaryName.c_str());
        return;
    }
    error = errno;
    // EPERM: no hard links on this file system (FAT, exFAT); EACCES: the same from an SFTP server,
    // whose folder this process has just created a file in, so may write. Anything else is real.
    if (error != EPERM && error != EACCES && error != ENOSYS && error != EOPNOTSUPP)
        Fail(error, step);
    // Left with a plain rename(), which would replace a file under `name`: it runs only once
    // nothing stands there, under the folder lock that keeps other copies of this program out. What
    // that gives up: a file that another program makes under this very name in the instant between
    // the look and the rename is replaced. The game never makes these names, so nothing of the
    // player's can be lost that way.
    if (!NothingStandsAt(name, step)) {
        Fail(EEXIST, step);
    }
    if (::rename(temporaryName.c_str(), name.c_str()) != 0)
        Fail(errno, step);
}

enum class Placing { WithoutReplacing, Replacing };

// Permission bits a new file is made with: a file of the program's own gets the usual ones less the
// umask; a copy of the league is its owner's alone until the copy is whole, when it gets the
// league's own (CopyFileContents), so that no one the league shuts out can read it meanwhile.
constexpr mode_t NewFileMode = 0666;
constexpr mode_t CopyMode = 0600;

// Creates `temporaryName` afresh with the permission bits `mode`, lets `fill` write it and flushes
// it; then, if `stillWanted` agrees, moves it to `name` (replacing what stands there only when told
// to) and returns true. Otherwise (or on any failure) the temporary goes.
template <typename Fill, typename StillWanted>
bool CreateThroughTemporary(const std::string& name, const std::string& temporaryName, Fill fill,
                            StillWanted stillWanted, Placing placing = Placing::WithoutReplacing,
                            mode_t mode = NewFileMode)
{
    const std::string step = "Could not create " + Quoted(name);
    // A leftover of an earlier crash goes first; O_EXCL then refuses anything that reappears under
    // that name, a symbolic link included, instead of writing through it.
    if (::unlink(temporaryName.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        // A read-only disk refuses even to remove what is not there: blame no file that does not
        // exist, and let the creation below say why nothing can be written.
        if (!NothingStandsAt(temporaryName, step))
            Fail(error, "Could not remove the leftover " + Quoted(temporaryName));
    }
    TemporaryFile temporary(temporaryName, step, mode);
    fill(temporary.Get());
    SyncOrFail(temporary.Get(), "Could not save " + Quoted(name) + " to disk");
    temporary.Close("Could not save " + Quoted(name) + " to disk");
    if (!stillWanted())
        return false;
    if (placing == Placing::Replacing) {
        if (::rename(temporaryName.c_str(), name.c_str()) != 0)
            Fail(errno, step);
    } else {
        PlaceWithoutReplacing(temporaryName, name);
    }
    temporary.MarkPlaced();
    SyncFolder();
    return true;
}

FileIdentity IdentityOrFail(int fd, const std::string& step)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        Fail(errno, step);
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint64_t>(status.st_size)};
}

// What changes when a program writes a file, or takes its name from it: its size and its
// modification and change times.
struct FileVersion {
    off_t size;
    timespec modified;
    timespec changed;
    bool operator==(const FileVersion& other) const
    {
        const auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return size == other.size && same(modified, other.modified) && same(changed, other.changed);
    }
};

FileVersion VersionOrFail(int fd, const std::string& step)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        Fail(errno, step);
    return {status.st_size, status.st_mtim, status.st_ctim};
}

// Reads from offset 0 until `buffer` is full or the file ends; returns how much it read.
std::size_t ReadUpTo(int fd, std::span<std::uint8_t> buffer, const std::string& step)
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = RetryAfterSignal([&] {
            return ::pread(fd, buffer.data() + filled, buffer.size() - filled,
                           static_cast<off_t>(filled));
        });
        if (got < 0)
            Fail(errno, step);
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

} // namespace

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

namespace {

// StillAsRead through the descriptor `fd` of `name`.
bool StillAsReadThrough(int fd, const std::string& name, const FileIdentity& expected,
                        std::span<const std::uint8_t> expectedStart)
{
    const std::string readStep = "Could not read " + Quoted(name);
    return StillAsRead(
        IdentityOrFail(fd, readStep),
        [&](std::span<std::uint8_t> start) { return ReadUpTo(fd, start, readStep); }, expected,
        expectedStart);
}

// Whether `name` still leads to the league open as `fd`, as it was read: the same file, length and
// start; throws the in-use refusal when another process holds it. Asked once the league is open for
// writing, and again after `beforeWriting`, which may take seconds (the side file is made and
// flushed, on a network place too): what the write goes to is what was checked right before it.
bool StillTheLeague(int fd, const std::string& name, const FileIdentity& expected,
                    std::span<const std::uint8_t> expectedStart)
{
    LockAndRefuseIfInUse(fd, name);
    struct stat standing {};
    return ::lstat(name.c_str(), &standing) == 0 &&
           static_cast<std::uint64_t>(standing.st_dev) == expected.volume &&
           static_cast<std::uint64_t>(standing.st_ino) == expected.file &&
           StillAsReadThrough(fd, name, expected, expectedStart);
}

// OverwriteStartIfUnchanged where `name` cannot be opened for writing in place: see there.
bool ReplaceIfUnchanged(const std::string& name, const FileIdentity& expected,
                        std::span<const std::uint8_t> expectedStart,
                        std::span<const std::uint8_t> bytes,
                        const std::function<void()>& beforeWriting,
                        const std::string& temporaryName, const SwitchProgress& progress)
{
    const int fd = Open(name, O_RDONLY | O_NOFOLLOW);
    const int error = errno;
    if (fd < 0 && error == ELOOP)
        return false;
    if (fd < 0)
        Fail(error, "Could not open " + Quoted(name));
    FileDescriptor league(fd);
    if (!StillTheLeague(league.Get(), name, expected, expectedStart))
        return false;
    const std::string step = "Could not write " + Quoted(name) + " anew";
    const FileVersion before = VersionOrFail(league.Get(), step);
    // The whole new league is written and on disk before the side file is made or anything moved,
    // so that a full disk stops the switch with the league and its side file as they stood.
    // Heard of as waits: no copy the player asked for. None where no one listens, so that the
    // copy does not wait for its reads with no window to keep alive.
    const SwitchProgress waiting =
        progress ? SwitchProgress([&](std::uint64_t, std::uint64_t) { progress(0, 0); })
                 : SwitchProgress();
    // Still the league this switch read, unwritten since, held by no one, and still under its name:
    // before `beforeWriting`, and again after it, right before the rename.
    const auto unchangedNow = [&] {
        struct stat standing {};
        const bool unchanged = VersionOrFail(league.Get(), step) == before &&
                               ::lstat(name.c_str(), &standing) == 0 &&
                               static_cast<std::uint64_t>(standing.st_dev) == expected.volume &&
                               static_cast<std::uint64_t>(standing.st_ino) == expected.file;
        if (unchanged)
            LockAndRefuseIfInUse(league.Get(), name);
        return unchanged;
    };
    return CreateThroughTemporary(
        name, temporaryName,
        [&](int to) {
            CopyFileContents(league.Get(), to, waiting, step);
            WriteAllAt(to, bytes, 0, step);
        },
        [&] {
            if (!unchangedNow())
                return false;
            if (beforeWriting)
                beforeWriting();
            return !beforeWriting || unchangedNow();
        },
        Placing::Replacing, CopyMode);
}

} // namespace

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
        return ReplaceIfUnchanged(name, expected, expectedStart, bytes, beforeWriting,
                                  temporaryName, progress);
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

std::error_code TrialWriteRefusal(const std::string& name, const std::string& trialName,
                                  const std::string& otherTrialName)
{
    const int fd = Open(name, O_RDWR | O_NOFOLLOW);
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (fd >= 0 || error != EOPNOTSUPP)
        return {};
    // Writing anew reads the league, and writes its copy, at chosen offsets: a file system that
    // only streams files (GVfs over FTP) refuses that (ESPIPE), at the first read.
    if (const int reading = Open(name, O_RDONLY | O_NOFOLLOW); reading >= 0) {
        std::uint8_t first = 0;
        const ssize_t got = RetryAfterSignal([&] { return ::pread(reading, &first, 1, 0); });
        const int readError = errno;
        ::close(reading);
        if (got < 0 && readError == ESPIPE)
            return {readError, std::system_category()};
    }
    // What else writing anew rests on: a new file written at an offset, placed under a free name,
    // and one moved over a file that stands there.
    const auto written = [&](int to) {
        const std::uint8_t byte = 0;
        WriteAllAt(to, std::span(&byte, 1), 0, "Could not create " + Quoted(trialName));
    };
    const auto empty = [](int) {};
    const auto wanted = [] { return true; };
    std::error_code refusal;
    try {
        CreateThroughTemporary(otherTrialName, trialName, written, wanted, Placing::Replacing);
        CreateThroughTemporary(otherTrialName, trialName, empty, wanted, Placing::Replacing);
    } catch (const LeagueError& failure) {
        refusal = failure.code();
    }
    ::unlink(otherTrialName.c_str());
    if (!refusal)
        SyncFolder();
    return refusal;
}

// Nothing here waits long enough to be heard of: five bytes, and a flush of them and of the folder.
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
