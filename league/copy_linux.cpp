// The copy of a whole file: a backup of the league, or the league written anew. In the kernel
// where it can (copy_file_range), a chunk at a time sized by how long the disk takes, with holes
// kept as holes and the file's permission bits; see CopyRange.
#include "league/files_linux.h"
#include "league/paced_size.h"

#include "league/platform_files.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace LeagueFolder::Platform {
namespace {

// Tells `progress`, if set, that the copy has reached `offset` of `total`.
void Report(const SwitchProgress& progress, off_t offset, off_t total)
{
    if (progress)
        progress(static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(total));
}

// Has [offset, offset + length) of `from` read into memory while `progress` (and with it the
// window's loop) runs, so that the copy of it then takes no read: on a slow disk a read costs more
// than the chunk asked for (the page cache reads whole folios) and would hold the window for it.
// Gives up after five seconds without the whole range in (a file system that ignores the hint),
// leaving the read to the copy as before; only ever a wait, never a failure.
void AwaitResident(int from, off_t offset, off_t length, const SwitchProgress& progress,
                   off_t reached, off_t total)
{
    if (!progress)
        return;
    ::posix_fadvise(from, offset, length, POSIX_FADV_WILLNEED);
    const off_t page = ::sysconf(_SC_PAGESIZE);
    const off_t start = offset / page * page;
    const auto span = static_cast<std::size_t>(offset + length - start);
    void* const mapped = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, from, start);
    if (mapped == MAP_FAILED)
        return;
    std::vector<unsigned char> resident((span + page - 1) / page);
    // Looks again soon at first, as a fast disk has the range at once, then every 20 ms.
    auto pause = std::chrono::milliseconds(1);
    for (auto waited = pause * 0; waited < std::chrono::seconds(5); waited += pause) {
        if (::mincore(mapped, span, resident.data()) != 0 ||
            std::all_of(resident.begin(), resident.end(), [](unsigned char in) { return in & 1; }))
            break;
        Report(progress, reached, total);
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    ::munmap(mapped, span);
}

// Copies [offset, end) with read() and write(), where copy_file_range() cannot.
void CopyByReading(int from, int to, off_t offset, off_t end, off_t total,
                   const SwitchProgress& progress, const std::string& step)
{
    std::vector<std::uint8_t> buffer(256 * 1024);
    while (offset < end) {
        const auto wanted = static_cast<std::size_t>(std::min<off_t>(end - offset, buffer.size()));
        const ssize_t got =
            RetryAfterSignal([&] { return ::pread(from, buffer.data(), wanted, offset); });
        if (got < 0)
            Fail(errno, step);
        if (got == 0)
            return;
        WriteAllAt(to, std::span(buffer).first(static_cast<std::size_t>(got)), offset, step);
        offset += got;
        Report(progress, offset, total);
    }
}

// Copies [offset, end) of `from` to the same place in `to`, in the kernel where it can, a chunk at
// a time. Each chunk is handed to the disk at once, and the copy waits for the chunk before it to
// reach the disk: writing overlaps copying, no more than two chunks are ever waiting to be written,
// and the fsync() that ends the copy has little left to do. Chunks are sized by how long the last
// took (PacedSize, from 64 KiB up to 64 MiB); a slow USB stick's small ones have their source read
// in while the window's loop runs (AwaitResident), and the progress heard between them is the
// disk's own.
void CopyRange(int from, int to, off_t offset, off_t end, off_t total,
               const SwitchProgress& progress, const std::string& step)
{
    using Clock = std::chrono::steady_clock;
    constexpr std::uint64_t LargestChunk = std::uint64_t{64} << 20;
    PacedSize pace{std::uint64_t{64} << 10, LargestChunk};
    off_t previous = offset;
    off_t previousLength = 0;
    Clock::time_point started = Clock::now();
    while (offset < end) {
        const off_t chunk = static_cast<off_t>(pace.size);
        // Small chunks are those of a slow disk, whose reads are waited for with the window alive.
        if (pace.size < LargestChunk / 64)
            AwaitResident(from, offset, std::min(end - offset, chunk), progress, offset, total);
        const ssize_t copied = RetryAfterSignal([&] {
            off_t in = offset;
            off_t out = offset;
            return ::copy_file_range(from, &in, to, &out,
                                     static_cast<std::size_t>(std::min(end - offset, chunk)), 0);
        });
        if (copied > 0) {
            // Only hints: a write error they meet is reported again by the fsync() after the copy.
            ::sync_file_range(to, offset, copied, SYNC_FILE_RANGE_WRITE);
            if (previousLength > 0)
                ::sync_file_range(to, previous, previousLength,
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                      SYNC_FILE_RANGE_WAIT_AFTER);
            previous = offset;
            previousLength = copied;
            offset += copied;
            Report(progress, offset, total);
            const Clock::time_point now = Clock::now();
            pace.Took(now - started);
            started = now;
            continue;
        }
        // Nothing copied before the end: the source has ended early (the check before the copy is
        // placed sees that it changed), or the file system copies nothing. Reading tells which,
        // and a write that takes nothing is refused there, rather than leaving the rest unwritten.
        if (copied == 0)
            return CopyByReading(from, to, offset, end, total, progress, step);
        const int error = errno;
        if (error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL)
            return CopyByReading(from, to, offset, end, total, progress, step);
        Fail(error, step);
    }
}

// Copies the whole of `from` into the empty `to` in constant memory. Holes of a sparse source stay
// holes, as cp leaves them, so the copy takes no more disk than the original.
void CopyAll(int from, int to, const SwitchProgress& progress, const std::string& step)
{
    struct stat status {};
    if (::fstat(from, &status) != 0)
        Fail(errno, step);
    const off_t size = status.st_size;
    for (off_t offset = 0; offset < size;) {
        off_t data = ::lseek(from, offset, SEEK_DATA);
        off_t hole = size;
        if (data < 0) {
            if (errno == ENXIO)
                break; // nothing but a hole up to the end
            if (errno != EINVAL)
                Fail(errno, step);
            data = offset; // the file system cannot tell holes: copy everything
        } else if ((hole = ::lseek(from, data, SEEK_HOLE)) < 0) {
            Fail(errno, step);
        }
        CopyRange(from, to, data, std::min(hole, size), size, progress, step);
        offset = hole;
        Report(progress, std::min(offset, size), size);
    }
    // Only a trailing hole leaves the copy short; some file systems (fusefat) refuse ftruncate()
    // even to the length a file already has.
    struct stat copied {};
    if (::fstat(to, &copied) != 0)
        Fail(errno, step);
    if (copied.st_size < size && ::ftruncate(to, size) != 0)
        Fail(errno, step);
}

// Gives the copy `to` the permission bits of `from`, so that a league only its owner may read gets
// a backup only its owner may read, as cp makes it. A file system without Unix permissions (FAT,
// exFAT) refuses or ignores the change; its files all have the same permissions anyway.
void KeepPermissions(int from, int to, const std::string& step)
{
    struct stat status {};
    if (::fstat(from, &status) != 0)
        Fail(errno, step);
    if (::fchmod(to, status.st_mode & 0777) != 0) {
        const int error = errno;
        if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS)
            Fail(error, step);
    }
}

} // namespace

void CopyFileContents(int from, int to, const SwitchProgress& progress, const std::string& step)
{
    CopyAll(from, to, progress, step);
    KeepPermissions(from, to, step);
}

} // namespace LeagueFolder::Platform
