// Linux: the lock a switch holds on its league folder (FolderLock), so that two copies of the
// program never interleave their steps or touch each other's temporaries: an exclusive flock() on
// the folder itself, taken without waiting, and let go by the kernel however the program ends.
// Where the file system cannot lock, the switch goes on without it (see LockOrFail).
#include "league/files_linux.h"
#include "league/platform_files.h"

#include <fcntl.h>
#include <unistd.h>

namespace LeagueFolder::Platform {

FolderLock::FolderLock()
    : lock_(OpenOrFail(".", O_RDONLY | O_DIRECTORY, "Could not open the league folder"))
{
    FileDescriptor folder(static_cast<int>(lock_));
    if (!LockOrFail(folder.Get(), "Could not lock the league folder"))
        FailFolderInUse();
    folder.Release();
}

FolderLock::~FolderLock()
{
    ::close(static_cast<int>(lock_));
}

} // namespace LeagueFolder::Platform
