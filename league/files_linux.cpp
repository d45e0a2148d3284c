// Linux: the primitives the file tasks are made of (files_linux.h): descriptors, locks and the
// in-use look, flushes, and the placing of a file written under a temporary name.
#include "league/files_linux.h"

#include "league/file_users.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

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

FileIdentity IdentityOrFail(int fd, const std::string& step)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        Fail(errno, step);
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint64_t>(status.st_size)};
}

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

} // namespace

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

} // namespace LeagueFolder::Platform
