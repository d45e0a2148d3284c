// Mounts a FUSE file system over a backing folder that passes operations through to the backing
// files while tracking what would survive a power cut. Each name maps to a shared Inode whose
// durable bytes change only on fsync or MakeAllDurable. The folder's durable name map changes on
// folder fsync, or after every name change once WriteNamesThrough is on. Every mutating call goes
// through MayChange, which records it and can cut the power at a chosen change so that it and
// later changes fail with EIO. LosePower then rebuilds the backing folder from the durable state,
// and other switches shorten writes, refuse some operations or stall lookups.
#define FUSE_USE_VERSION 35
#include "power_loss_fs.h"

#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace TestSupport {
namespace {

// A file as the disk knows it: what of its data is durable. Names share it the way hard links
// share an inode.
struct Inode {
    // The bytes LosePower writes back for every name of this inode; empty for a file created and
    // never synced.
    std::string durableData;
};
using Folder = std::map<std::string, std::shared_ptr<Inode>>;

// An open file: the backing file's descriptor, and the inode it was opened as, whatever name it has
// since been given.
struct OpenFile {
    // Owned by this OpenFile and closed in Release.
    int fd;
    // Held so that fsync through this descriptor updates the right inode even after the name was
    // renamed or unlinked.
    std::shared_ptr<Inode> inode;
};

// Reads with pread from offset 0 until end of file, so the descriptor's own position is left
// alone. EINTR is retried and any other error throws.
std::string ReadAll(int fd)
{
    std::string data;
    char buffer[64 * 1024];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error("power-loss file system could not read a backing file");
        if (got == 0)
            return data;
        data.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
}

// FUSE expects a negative errno, while libc returns -1 and sets errno. A failing fstat with ENOENT
// thus becomes -ENOENT, and non-negative results pass unchanged.
int Errno(int result)
{
    return result < 0 ? -errno : result;
}

// info->fh holds the pointer stored by Keep, so this is valid only between open or create and
// release.
OpenFile& Opened(fuse_file_info* info)
{
    return *reinterpret_cast<OpenFile*>(info->fh);
}

} // namespace

struct PowerLossFileSystem::State {
    int backing = -1; // the backing folder
    Folder live;      // the folder's names as they stand
    Folder durable;   // as they would stand after a power cut
    std::mutex mutex;
    // Separate from `mutex` so GetAttributes can wait on a stall without blocking the calls that
    // take `mutex`.
    std::mutex stallMutex;
    std::condition_variable resumed;
    bool stalled = false;
    bool namesWrittenThrough = false;
    bool writingInPlaceRefused = false;
    bool renamingOverRefused = false;
    bool streamsOnly = false;
    // Chosen by WriteShort and WriteNothing; it shapes Write and CopyRange through Taken.
    enum class Writes { Whole, Short, Nothing } writes = Writes::Whole;
    int cutAt = 0;    // the change on which the power goes; 0: none
    bool cut = false; // the power has gone: no change reaches the disk
    // The name of each recorded change in order, as returned by Changes; numbering restarts when
    // CutPowerAtChange clears it.
    std::vector<std::string> changes;
    fuse* session = nullptr;
    std::thread loop;

    // "/League.dat" -> "League.dat"; the folder itself is ".".
    static const char* Name(const char* path) { return path[1] ? path + 1 : "."; }

    // Whether the change `call` may reach the disk, with the mutex held. False once the power is
    // cut: it is cut on entry to change number `cutAt`.
    bool MayChange(const char* call)
    {
        if (cut)
            return false;
        changes.emplace_back(call);
        // With cutAt 3, the first two changes pass and the third sets `cut` and fails. Every later
        // change is refused at the check above without being recorded.
        cut = cutAt > 0 && changes.size() == static_cast<std::size_t>(cutAt);
        return !cut;
    }

    // How much of `size` bytes a write or a copy takes, as the file system was told to answer.
    std::size_t Taken(std::size_t size) const
    {
        switch (writes) {
        case Writes::Short:
            // Half rounded down, but at least one byte when any were asked: size 9 gives 4, size 1
            // gives 1, size 0 gives 0.
            return std::max<std::size_t>(size / 2, std::min<std::size_t>(size, 1));
        case Writes::Nothing:
            return 0;
        case Writes::Whole:
            break;
        }
        return size;
    }

    // After a change of names, with the mutex held.
    void NamesChanged()
    {
        // Otherwise names become durable only through SyncFolder or MakeAllDurable.
        if (namesWrittenThrough)
            durable = live;
    }

    // Inserts the name into `live` with an empty inode if it was not tracked yet, and returns the
    // inode shared by all its names.
    std::shared_ptr<Inode> InodeNamed(const std::string& name)
    {
        auto& inode = live[name];
        if (!inode)
            inode = std::make_shared<Inode>();
        return inode;
    }

    // Reads through a fresh descriptor and throws if the name is gone from the backing folder.
    std::string BackingData(const std::string& name) const
    {
        const int fd = ::openat(backing, name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("power-loss file system lost its backing file " + name);
        std::string data = ReadAll(fd);
        ::close(fd);
        return data;
    }
};

namespace {

// private_data is the State passed to fuse_new in the constructor and returned again by Init.
PowerLossFileSystem::State& Self()
{
    return *static_cast<PowerLossFileSystem::State*>(fuse_get_context()->private_data);
}

using State = PowerLossFileSystem::State;

void* Init(fuse_conn_info*, fuse_config* config)
{
    // Nothing cached in the kernel, so that every read after a power cut sees the backing folder.
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->attr_timeout = 0;
    config->direct_io = 1;
    // A deletion is a deletion, even of an open file: no hidden renames instead.
    config->hard_remove = 1;
    // The backing files' numbers, not the mount's own (the folder would be number 1 on every
    // mount): a Windows program under Wine tells folders apart by them.
    config->use_ino = 1;
    // Returning the State keeps it as private_data for every later call.
    return fuse_get_context()->private_data;
}

int GetAttributes(const char* path, struct stat* status, fuse_file_info* info)
{
    {
        std::unique_lock lock(Self().stallMutex);
        // fuse_loop serves requests one at a time on the loop thread, so a stalled lookup holds
        // back every other request until Resume.
        Self().resumed.wait(lock, [] { return !Self().stalled; });
    }
    // An open file is answered from its descriptor, so it still answers after a rename or unlink.
    if (info)
        return Errno(::fstat(Opened(info).fd, status));
    return Errno(::fstatat(Self().backing, State::Name(path), status, AT_SYMLINK_NOFOLLOW));
}

// Lists the one backing folder whatever the path, passing no attributes and offset 0 so all
// entries go in one call.
int ReadFolder(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags)
{
    const int fd = ::openat(Self().backing, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        const int error = errno;
        ::close(fd);
        return -error;
    }
    while (const dirent* entry = ::readdir(folder))
        fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags{});
    ::closedir(folder);
    return 0;
}

int Keep(int fd, std::shared_ptr<Inode> inode, fuse_file_info* info)
{
    // Freed in Release.
    info->fh = reinterpret_cast<std::uint64_t>(new OpenFile{fd, std::move(inode)});
    // The kernel then refuses every read at a chosen offset, and every seek (ESPIPE), as GVfs over
    // FTP does with the files it opens for reading; it writes new files as any file system does.
    info->nonseekable = Self().streamsOnly && (info->flags & O_ACCMODE) == O_RDONLY;
    return 0;
}

int Open(const char* path, fuse_file_info* info)
{
    State& self = Self();
    const std::lock_guard lock(self.mutex);
    // Checked before MayChange, so a refused open is not recorded as a change.
    if (self.writingInPlaceRefused && (info->flags & O_ACCMODE) != O_RDONLY)
        return -EOPNOTSUPP;
    // Only a truncating open discards data, so only it counts as a change; a plain open never
    // fails for lost power.
    if ((info->flags & O_TRUNC) && !self.MayChange("open"))
        return -EIO;
    const int fd = ::openat(self.backing, State::Name(path), info->flags | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    return Keep(fd, self.InodeNamed(State::Name(path)), info);
}

int Create(const char* path, mode_t mode, fuse_file_info* info)
{
    State& self = Self();
    const std::lock_guard lock(self.mutex);
    if (!self.MayChange("creat"))
        return -EIO;
    const std::string name = State::Name(path);
    // Looked up before openat so that creating over an existing name keeps its inode and durable
    // data.
    const bool existed = self.live.contains(name);
    const int fd = ::openat(self.backing, name.c_str(), info->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    if (!existed) {
        self.live[name] = std::make_shared<Inode>(); // new: nothing of it durable yet
        self.NamesChanged();
    }
    return Keep(fd, self.InodeNamed(name), info);
}

// Reads are not changes: no lock and no power check.
int Read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* info)
{
    return Errno(static_cast<int>(::pread(Opened(info).fd, buffer, size, offset)));
}

int Write(const char*, const char* bytes, std::size_t size, off_t offset, fuse_file_info* info)
{
    State& self = Self();
    const std::lock_guard lock(self.mutex);
    if (!self.MayChange("write"))
        return -EIO;
    // Writing only Taken(size) bytes makes the caller see a short write; under WriteNothing pwrite
    // writes 0 bytes and returns 0.
    return Errno(static_cast<int>(::pwrite(Opened(info).fd, bytes, self.Taken(size), offset)));
}

int Truncate(const char* path, off_t size, fuse_file_info* info)
{
    State& self = Self();
    const std::lock_guard lock(self.mutex);
    if (!self.MayChange("truncate"))
        return -EIO;
    // With an open file the size is cut through its descriptor; otherwise the backing file is
    // opened by name for this call only.
    if (info)
        return Errno(::ftruncate(Opened(info).fd, size));
    const int fd = ::openat(self.backing, State::Name(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int result = Errno(::ftruncate(fd, size));
    ::close(fd);
    return result;
}

// fsync() and fdatasync(): the file's data and length as they stand become durable. Read through
// /proc, since the file may be open for writing only.
int SyncFile(const char*, int, fuse_file_info* info)
{
    // Reopening through /proc reads all of the file, even when this descriptor is write-only. The
    // bytes land in the inode shared by all its names.
    State& self = Self();
    const std::lock_guard lock(self.mutex);
    if (!self.MayChange("fsync"))
        return -EIO;
    const std::string reopened = "/proc/self/fd/" + std::to_string(Opened(info).fd);
    const int fd = ::open(reopened.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    Opened(info).inode->durableData = ReadAll(fd);
    ::close(fd);
    return 0;
}

// fsync() of the folder: its names as they stand become durable.
int SyncFolder(const char*, int, fuse_file_info*)
{
    // Copies shared pointers, so durable names point at the same inodes as live ones; their data
    // stays durable only through fsync.
    State& self = Self();
    const std::lock_guard lock(self.mutex);
    if (!self.MayChange("fsync"))
        return -EIO;
    self.durable = self.live;
    return 0;
}

// Closing makes nothing durable here; only fsync does.
int Flush(const char*, fuse_file_info*)
{
    return 0;
}

int Release(const char*, fuse_file_info* info)
{
    ::close(Opened(info).fd);
    delete &Opened(info);
    return 0;
}

int Unlink(const char* path)
{
    State& self = Self();
    const std::lock_guard lock(self.mutex);
    if (!self.MayChange("unlink"))
        return -EIO;
    // The maps are updated only after the backing call succeeds, so they follow the backing
    // folder. The name stays in `durable` until the folder is synced, so LosePower brings it back.
    if (::unlinkat(self.backing, State::Name(path), 0) != 0)
        return -errno;
    self.live.erase(State::Name(path));
    self.NamesChanged();
    return 0;
}

int Rename(const char* from, const char* to, unsigned int flags)
{
    State& self = Self();
    const std::lock_guard lock(self.mutex);
    const std::string source = State::Name(from);
    const std::string target = State::Name(to);
    struct stat standing {};
    // Checked before MayChange, so a rename refused for an existing target is not recorded as a
    // change.
    if (self.renamingOverRefused &&
        ::fstatat(self.backing, target.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0)
        return -EPERM;
    if (!self.MayChange("rename"))
        return -EIO;
    if (::renameat2(self.backing, source.c_str(), self.backing, target.c_str(), flags) != 0)
        return -errno;
    // An exchange swaps the two names' inodes; otherwise the target takes the source's inode, made
    // empty if the source was untracked.
    if (flags & RENAME_EXCHANGE) {
        std::swap(self.live[source], self.live[target]);
    } else {
        self.live[target] = self.InodeNamed(source);
        self.live.erase(source);
    }
    self.NamesChanged();
    return 0;
}

int Link(const char* from, const char* to)
{
    State& self = Self();
    const std::lock_guard lock(self.mutex);
    if (!self.MayChange("link"))
        return -EIO;
    if (::linkat(self.backing, State::Name(from), self.backing, State::Name(to), 0) != 0)
        return -errno;
    // Both names now share one inode, so fsync through either updates what both restore to.
    self.live[State::Name(to)] = self.InodeNamed(State::Name(from));
    self.NamesChanged();
    return 0;
}

// Mode and time changes are not recorded as changes and ignore a power cut; LosePower recreates
// files with mode 0644 either way.
int ChangeMode(const char* path, mode_t mode, fuse_file_info* info)
{
    if (info)
        return Errno(::fchmod(Opened(info).fd, mode));
    return Errno(::fchmodat(Self().backing, State::Name(path), mode, 0));
}

int SetTimes(const char* path, const timespec times[2], fuse_file_info* info)
{
    if (info)
        return Errno(::futimens(Opened(info).fd, times));
    return Errno(::utimensat(Self().backing, State::Name(path), times, AT_SYMLINK_NOFOLLOW));
}

int FileSystemStatus(const char*, struct statvfs* status)
{
    return Errno(::fstatvfs(Self().backing, status));
}

ssize_t CopyRange(const char*, fuse_file_info* from, off_t fromOffset, const char*,
                  fuse_file_info* to, off_t toOffset, std::size_t size, int flags)
{
    State& self = Self();
    const std::lock_guard lock(self.mutex);
    if (!self.MayChange("copy_file_range"))
        return -EIO;
    // Local offsets, so the descriptors' own positions stay unchanged.
    loff_t in = fromOffset;
    loff_t out = toOffset;
    // With size 10 under WriteShort only 5 bytes are copied. Under WriteNothing nothing is copied
    // and 0 is returned.
    const std::size_t taken = self.Taken(size);
    if (taken == 0)
        return 0;
    const ssize_t copied = ::copy_file_range(Opened(from).fd, &in, Opened(to).fd, &out, taken,
                                             static_cast<unsigned int>(flags));
    return copied < 0 ? -errno : copied;
}

off_t Seek(const char*, off_t offset, int whence, fuse_file_info* info)
{
    // Moves only the backing descriptor's position; Read and Write use explicit offsets and do not
    // depend on it.
    const off_t result = ::lseek(Opened(info).fd, offset, whence);
    return result < 0 ? -errno : result;
}

fuse_operations Operations()
{
    // Operations left unset stay null, and the library answers them itself.
    fuse_operations operations{};
    operations.init = Init;
    operations.getattr = GetAttributes;
    operations.readdir = ReadFolder;
    operations.open = Open;
    operations.create = Create;
    operations.read = Read;
    operations.write = Write;
    operations.truncate = Truncate;
    operations.fsync = SyncFile;
    operations.fsyncdir = SyncFolder;
    operations.flush = Flush;
    operations.release = Release;
    operations.unlink = Unlink;
    operations.rename = Rename;
    operations.link = Link;
    operations.chmod = ChangeMode;
    operations.utimens = SetTimes;
    operations.statfs = FileSystemStatus;
    operations.copy_file_range = CopyRange;
    operations.lseek = Seek;
    // No flock: the kernel then keeps flock() locks itself, as on any local file system.
    return operations;
}

} // namespace

PowerLossFileSystem::PowerLossFileSystem(const std::filesystem::path& backing,
                                         const std::filesystem::path& mountPoint)
    : state_(std::make_unique<State>())
{
    state_->backing = ::open(backing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (state_->backing < 0)
        throw std::runtime_error("no backing folder " + backing.string());
    // Every regular file already there starts fully durable with its current bytes.
    for (const auto& entry : std::filesystem::directory_iterator(backing))
        if (entry.is_regular_file())
            state_->InodeNamed(entry.path().filename())->durableData =
                state_->BackingData(entry.path().filename());
    state_->durable = state_->live;

    const fuse_operations operations = Operations();
    // fuse_new expects an argv whose first entry names the program.
    char program[] = "power_loss_fs";
    char* argv[] = {program, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    state_->session = fuse_new(&args, &operations, sizeof operations, state_.get());
    fuse_opt_free_args(&args);
    // On failure the session and backing descriptor are released before throwing, since the
    // destructor will not run.
    if (!state_->session || fuse_mount(state_->session, mountPoint.c_str()) != 0) {
        if (state_->session)
            fuse_destroy(state_->session);
        ::close(state_->backing);
        throw std::runtime_error("FUSE cannot mount over " + mountPoint.string() +
                                 " (is /dev/fuse there, and may this user mount?)");
    }
    state_->loop = std::thread([session = state_->session] { fuse_loop(session); });
}

PowerLossFileSystem::~PowerLossFileSystem()
{
    // Resume first, so a lookup waiting on a stall returns and the loop can exit.
    Resume();
    fuse_exit(state_->session);
    fuse_unmount(state_->session);
    state_->loop.join();
    fuse_destroy(state_->session);
    ::close(state_->backing);
}

void PowerLossFileSystem::MakeAllDurable()
{
    const std::lock_guard lock(state_->mutex);
    // Names that share an inode read the same bytes once for each name.
    for (auto& [name, inode] : state_->live)
        inode->durableData = state_->BackingData(name);
    state_->durable = state_->live;
}

void PowerLossFileSystem::LosePower()
{
    const std::lock_guard lock(state_->mutex);
    State& self = *state_;
    // Removes every live name, then recreates the durable ones. A durable name with no live
    // counterpart still stands in the backing folder, so O_EXCL below fails on it.
    for (const auto& [name, inode] : self.live)
        if (::unlinkat(self.backing, name.c_str(), 0) != 0)
            throw std::runtime_error("power-loss file system could not remove " + name);
    // Names of one inode become hard links of one file again.
    std::map<const Inode*, std::string> written;
    for (const auto& [name, inode] : self.durable) {
        // A second name of an inode already written becomes a hard link to the first, e.g. durable
        // A and B sharing one inode give A written and B linked to A.
        if (const auto first = written.find(inode.get()); first != written.end()) {
            if (::linkat(self.backing, first->second.c_str(), self.backing, name.c_str(), 0) != 0)
                throw std::runtime_error("power-loss file system could not link " + name);
            continue;
        }
        const int fd =
            ::openat(self.backing, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const std::string& data = inode->durableData;
        if (fd < 0 ||
            ::pwrite(fd, data.data(), data.size(), 0) != static_cast<ssize_t>(data.size()))
            throw std::runtime_error("power-loss file system could not restore " + name);
        ::close(fd);
        written.emplace(inode.get(), name);
    }
    // Live names now share the durable inodes, and resetting the cut lets later changes through.
    self.live = self.durable;
    self.cut = false;
    self.cutAt = 0;
}

void PowerLossFileSystem::Stall()
{
    const std::lock_guard lock(state_->stallMutex);
    state_->stalled = true;
}

void PowerLossFileSystem::Resume()
{
    {
        const std::lock_guard lock(state_->stallMutex);
        state_->stalled = false;
    }
    // Notified after the lock is released; waiters recheck `stalled` themselves.
    state_->resumed.notify_all();
}

void PowerLossFileSystem::WriteNamesThrough()
{
    const std::lock_guard lock(state_->mutex);
    state_->namesWrittenThrough = true;
    // Also makes the current names durable at once, not just later ones.
    state_->durable = state_->live;
}

void PowerLossFileSystem::CutPowerAtChange(int nth)
{
    const std::lock_guard lock(state_->mutex);
    state_->cutAt = nth;
    state_->cut = false;
    // Numbering restarts, so nth counts from the next change; nth 0 means no cut.
    state_->changes.clear();
}

std::vector<std::string> PowerLossFileSystem::Changes() const
{
    const std::lock_guard lock(state_->mutex);
    // A copy, taken under the lock.
    return state_->changes;
}

void PowerLossFileSystem::RefuseWritingInPlace()
{
    const std::lock_guard lock(state_->mutex);
    // Opening an existing file for writing then fails with EOPNOTSUPP; Create is unaffected.
    state_->writingInPlaceRefused = true;
}

void PowerLossFileSystem::StreamFilesOnly()
{
    const std::lock_guard lock(state_->mutex);
    // Affects only files opened read-only after this call.
    state_->streamsOnly = true;
}

void PowerLossFileSystem::WriteShort()
{
    const std::lock_guard lock(state_->mutex);
    state_->writes = State::Writes::Short;
}

void PowerLossFileSystem::WriteNothing()
{
    const std::lock_guard lock(state_->mutex);
    state_->writes = State::Writes::Nothing;
}

void PowerLossFileSystem::RefuseRenamingOver()
{
    const std::lock_guard lock(state_->mutex);
    // A rename onto any existing name then fails with EPERM, even onto itself.
    state_->renamingOverRefused = true;
}

} // namespace TestSupport
