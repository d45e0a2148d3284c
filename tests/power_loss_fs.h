// A file system for tests that can lose power: a FUSE file system, served by a thread of the test
// process, that passes every operation on the files of one folder through to a backing folder and
// remembers what is durable by POSIX's promises and no more:
//   - a file's data (its bytes and its length) as of its last fsync() or fdatasync(); written data
//     that was never flushed that way, sync_file_range() included, is not durable;
//   - the folder's names (creations, renames, links, deletions) as of its last fsync(); a new file
//     whose folder was never flushed since its creation is not durable, however flushed its data.
// LosePower() puts the backing folder back to exactly that durable state, as a machine would find
// it after a power cut; the mount stays usable. The power can also go at a given change, whichever
// process makes it: a Wine server's renames and deletions as well as its client's writes.
//
// It models one flat folder of regular files: directories and symbolic links cannot be made in it.
// The kernel caches nothing of it (no attribute, name or page cache), so that what a process reads
// after a power cut is what the backing folder holds.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

class PowerLossFileSystem {
public:
    // Mounts over the empty folder `mountPoint`, keeping its files in the folder `backing`, whose
    // files count as durable. Throws std::runtime_error when FUSE cannot mount here.
    PowerLossFileSystem(const std::filesystem::path& backing,
                        const std::filesystem::path& mountPoint);
    ~PowerLossFileSystem(); // unmounts
    PowerLossFileSystem(const PowerLossFileSystem&) = delete;
    PowerLossFileSystem& operator=(const PowerLossFileSystem&) = delete;

    // Makes everything durable as it stands, as sync(1) would.
    void MakeAllDurable();
    // Forgets everything not durable: the folder is what a machine restarted after a power cut
    // would find. No process may be using the mount meanwhile.
    void LosePower();
    // Stops answering, as a network or FUSE server that hangs does: every request that reaches it
    // waits until Resume().
    void Stall();
    void Resume();

    // From now on each change of the folder's names is durable as soon as it is made, as on a
    // file system asked to write them through (MoveFileEx's MOVEFILE_WRITE_THROUGH, which Wine does
    // not pass on to Linux): for programs that cannot flush a folder. Data still needs a flush.
    void WriteNamesThrough();
    // Cuts the power on entry to the `nth` change from now on (a creation, a truncation, a write, a
    // flush, a rename, a link or a deletion; 0: none): it and every change after it fail with EIO
    // and never reach the disk. LosePower() then brings the folder to what was durable before it.
    void CutPowerAtChange(int nth);
    // The changes made since the last CutPowerAtChange(), in order, by the name of their call.
    std::vector<std::string> Changes() const;
    // From now on refuses to open an existing file for writing, with EOPNOTSUPP, as GVfs's FUSE
    // paths do; new files are still made, written and renamed over others.
    void RefuseWritingInPlace();
    // From now on refuses, with EPERM, to rename a file onto a name that something stands under;
    // renames to a free name still succeed.
    void RefuseRenamingOver();
    // From now on each write, and each copy in the file system, takes only half of the bytes it is
    // given (at least one) and says so, as a write may on a network or FUSE file system.
    void WriteShort();
    // From now on each write and each copy takes nothing and answers 0 bytes, with no error, as a
    // broken FUSE or network server may.
    void WriteNothing();
    // From now on opens files for reading as streams that cannot seek, as GVfs's FTP paths do:
    // every read at a chosen offset, and every seek, fails with ESPIPE.
    void StreamFilesOnly();

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace TestSupport
