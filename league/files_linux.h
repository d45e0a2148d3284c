// What the Linux file layer's source files share: the descriptor, lock, temporary and placement
// primitives of files_linux.cpp, for platform_files_linux.cpp (the file tasks),
// written_anew_linux.cpp (the league written anew where it cannot be written in place),
// copy_linux.cpp (the copy of a whole file) and folder_lock_linux.cpp (the lock a switch holds on
// the folder).
#pragma once

#include "league/league_folder.h"
#include "league/platform_files.h"
#include "league/temporary_file.h"
#include "league/unique_handle.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace LeagueFolder::Platform {

// Throws LeagueError for the failed `step` with the system's words for `error`. `error` is taken by
// the caller right after the failing call, before anything can change errno: building a message
// allocates, and allocation may set errno, so no message is built in between.
[[noreturn]] void Fail(int error, const std::string& step);

// Calls `call` again for as long as a signal interrupts it (-1 with EINTR), as LLVM's
// RetryAfterSignal does; returns its last result, errno as it left it.
template <typename Call>
auto RetryAfterSignal(Call call)
{
    decltype(call()) result;
    do
        result = call();
    while (result == -1 && errno == EINTR);
    return result;
}

struct DescriptorTraits {
    static int Invalid() { return -1; }
    static void Close(int fd) { ::close(fd); }
};
// A file descriptor, closed on every path out of a task.
using FileDescriptor = UniqueHandle<DescriptorTraits>;

// open() with close-on-exec, never taking a terminal, tried again after a signal.
int Open(const std::string& name, int flags, mode_t mode = 0);
// Open(), throwing LeagueError naming `step` when it fails.
int OpenOrFail(const std::string& name, int flags, const std::string& step, mode_t mode = 0);

// Takes an exclusive flock() on `fd` without waiting. False when another holds it; true when taken
// or when the file system cannot lock (NFS on a descriptor opened for reading or a folder, some
// network and FUSE file systems), so that the switch goes on there with the in-use check alone.
bool LockOrFail(int fd, const std::string& step);

// Opens one of the program's existing files without following a symbolic link under its name (a
// link is refused as LeagueErrc::LinkedFile).
int OpenFileOrFail(const std::string& name, int flags, const std::string& step);

// Takes the advisory lock on the file `fd` has open, named `name`, and refuses it (the in-use
// refusal) when another holds that lock or any other process has the file open at this moment: a
// look, not a hold, so it is made again right before each step.
void LockAndRefuseIfInUse(int fd, const std::string& name);

void SyncOrFail(int fd, const std::string& step);
// Closes `file`, reporting a failure (a write the disk refused late).
void CloseChecked(FileDescriptor& file, const std::string& step);
// Makes a rename, creation or deletion in the working directory durable.
void SyncFolder();
// Whether nothing at all stands under `name`; a failure to tell is reported.
bool NothingStandsAt(const std::string& name, const std::string& step);
// Moves `temporaryName` to `name` unless something already stands there.
void PlaceWithoutReplacing(const std::string& temporaryName, const std::string& name);

// Which file `fd` is: its device, inode and size.
FileIdentity IdentityOrFail(int fd, const std::string& step);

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

FileVersion VersionOrFail(int fd, const std::string& step);

// Reads from offset 0 until `buffer` is full or the file ends; returns how much it read.
std::size_t ReadUpTo(int fd, std::span<std::uint8_t> buffer, const std::string& step);

// Whether `name` still leads to the league open as `fd`, as it was read: the same file, length and
// start; throws the in-use refusal when another process holds it.
bool StillTheLeague(int fd, const std::string& name, const FileIdentity& expected,
                    std::span<const std::uint8_t> expectedStart);

enum class Placing { WithoutReplacing, Replacing };

// Permission bits a new file is made with: a file of the program's own gets the usual ones less the
// umask; a copy of the league is its owner's alone until the copy is whole, when it gets the
// league's own (CopyFileContents), so that no one the league shuts out can read it meanwhile.
constexpr mode_t NewFileMode = 0666;
constexpr mode_t CopyMode = 0600;

// A file the program creates under a temporary name (WriteUnderTemporaryName): its descriptor and
// its name, held together. On every path out of a task that has not placed it, it is closed and
// removed.
class TemporaryFile {
public:
    // A leftover of an earlier crash goes first, so that O_EXCL refuses only what reappears.
    static void RemoveLeftover(const std::string& name, const std::string& step)
    {
        if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
            const int error = errno;
            // A read-only disk refuses even to remove what is not there: blame no file that does
            // not exist, and let the creation say why nothing can be written.
            if (!NothingStandsAt(name, step))
                Fail(error, "Could not remove the leftover " + Quoted(name));
        }
    }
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
    void FlushAndClose(const std::string& step)
    {
        SyncOrFail(file_.Get(), step);
        CloseChecked(file_, step);
    }
    // Moved to its real name: no longer the program's to remove, and the move made durable.
    void Placed()
    {
        placed_ = true;
        SyncFolder();
    }

private:
    std::string name_;
    FileDescriptor file_;
    bool placed_ = false;
};

// WriteUnderTemporaryName with the permission bits `mode`, moving the temporary to `name` without
// replacing what stands there, unless told to.
template <typename Fill, typename StillWanted>
bool CreateThroughTemporary(const std::string& name, const std::string& temporaryName, Fill fill,
                            StillWanted stillWanted, Placing placing = Placing::WithoutReplacing,
                            mode_t mode = NewFileMode)
{
    const auto place = [&](const std::string& step) {
        if (placing == Placing::WithoutReplacing)
            PlaceWithoutReplacing(temporaryName, name);
        else if (::rename(temporaryName.c_str(), name.c_str()) != 0)
            Fail(errno, step);
    };
    return WriteUnderTemporaryName<TemporaryFile>(name, temporaryName, fill, stillWanted, place,
                                                  mode);
}

// OverwriteStartIfUnchanged where `name` cannot be opened for writing in place (GVfs's FUSE
// paths): the league is written anew beside itself and moved over it (written_anew_linux.cpp).
struct StartWrite {
    const std::string& name;
    const FileIdentity& expected;
    std::span<const std::uint8_t> expectedStart;
    std::span<const std::uint8_t> bytes;
    const std::function<void()>& beforeWriting;
    const std::string& temporaryName;
    const SwitchProgress& progress;
};
bool ReplaceIfUnchanged(const StartWrite& write);

// Writes all of `bytes` to `fd` at `offset`, however many writes it takes.
void WriteAllAt(int fd, std::span<const std::uint8_t> bytes, off_t offset, const std::string& step);

// Copies the whole of `from` into the new, empty file `to`, with its permission bits, telling
// `progress` (if set) how far it has got; throws LeagueError naming `step` on any failure. It
// leaves flushing `to` to the caller.
void CopyFileContents(int from, int to, const SwitchProgress& progress, const std::string& step);

} // namespace LeagueFolder::Platform
