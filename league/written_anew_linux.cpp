// Linux: the league written anew beside itself and moved over the old one, where the file system
// opens no existing file for writing (GVfs's FUSE paths, a network place mounted by GNOME), and the
// trial that tells, before any step, whether that can be done at all.
#include "league/files_linux.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LeagueFolder::Platform {

bool ReplaceIfUnchanged(const StartWrite& write)
{
    const auto& [name, expected, expectedStart, bytes, beforeWriting, temporaryName, progress] =
        write;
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

} // namespace LeagueFolder::Platform
