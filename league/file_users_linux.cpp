// Linux: every process lists its open files in /proc/PID/fd, one symbolic link per descriptor, and
// stat() through such a link reaches the file itself. A file is open elsewhere when a link of
// another process leads to the same device and inode; this is what fuser(1) does.
//
// Why not a write lease (F_SETLEASE): the kernel refuses it while others hold the file open, but it
// counts other readers only when built with IMA, it is granted only to the file's owner, and not
// every file system offers it; the scan holds wherever /proc is mounted. Why not flock() alone:
// it stops only programs that take the same lock, and Wine, which runs the game on Linux, keeps its
// share modes in its own server and never takes one. Under Wine the league is held open by the
// game's process or by the Wine server on its behalf; both are processes of the player's own user,
// which /proc shows.
//
// /proc/PID/fd of another user's process is readable only by root; such a process is not seen. A
// process that opens the file just after the scan is not seen either: the scan runs right before
// each read of the league and again right before its write (after the side file is made), so the
// window is that between the scan and the read or write that follows it.
#include "league/file_users.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace LeagueFolder::Platform {
namespace {

class Folder {
public:
    explicit Folder(int fd) : dir_(fd >= 0 ? ::fdopendir(fd) : nullptr)
    {
        if (fd >= 0 && !dir_)
            ::close(fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder()
    {
        if (dir_)
            ::closedir(dir_);
    }
    DIR* Get() const { return dir_; }

private:
    DIR* dir_;
};

bool IsProcessId(const char* name, pid_t& pid)
{
    char* end = nullptr;
    const long value = std::strtol(name, &end, 10);
    if (end == name || *end != '\0' || value <= 0)
        return false;
    pid = static_cast<pid_t>(value);
    return true;
}

// Whether one of the descriptors listed in the open folder `descriptors` leads to `file`.
bool ListsFile(const Folder& descriptors, const struct stat& file)
{
    const int folder = ::dirfd(descriptors.Get());
    while (const dirent* entry = ::readdir(descriptors.Get())) {
        struct statx target {};
        // Through the link to the file: a descriptor closed meanwhile simply fails. The kernel
        // follows such a link without a lookup; AT_STATX_DONT_SYNC and asking for the inode number
        // alone then keep it from asking the file's file system anything (a FUSE or network
        // server, NFS's flush of pending writes), so that a disk whose server has stopped
        // answering, holding some other process's file, cannot stall the check. The device and
        // the inode number never change, so what the kernel has at hand is right.
        if (entry->d_name[0] != '.' &&
            ::statx(folder, entry->d_name, AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, STATX_INO,
                    &target) == 0 &&
            target.stx_ino == file.st_ino &&
            ::makedev(target.stx_dev_major, target.stx_dev_minor) == file.st_dev)
            return true;
    }
    return false;
}

} // namespace

bool IsOpenInAnotherProcess(int fd) noexcept
{
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return false;
    const Folder processes(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!processes.Get())
        return false; // no /proc (a bare container): nothing to ask
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(processes.Get())) {
        pid_t pid = 0;
        if (!IsProcessId(entry->d_name, pid) || pid == self)
            continue;
        // Fails for a process that has ended meanwhile, and for another user's.
        char path[32];
        std::snprintf(path, sizeof path, "%d/fd", static_cast<int>(pid));
        const Folder descriptors(
            ::openat(::dirfd(processes.Get()), path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (descriptors.Get() && ListsFile(descriptors, file))
            return true;
    }
    return false;
}

} // namespace LeagueFolder::Platform
