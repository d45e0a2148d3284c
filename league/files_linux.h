// What the Linux file layer's source files share: platform_files_linux.cpp, the file tasks;
// copy_linux.cpp, the copy of a whole file they make backups and new leagues with; and
// folder_lock_linux.cpp, the lock a switch holds on the folder.
#pragma once

#include "league/league_folder.h"
#include "league/unique_handle.h"

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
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

// Writes all of `bytes` to `fd` at `offset`, however many writes it takes.
void WriteAllAt(int fd, std::span<const std::uint8_t> bytes, off_t offset, const std::string& step);

// Copies the whole of `from` into the new, empty file `to`, with its permission bits, telling
// `progress` (if set) how far it has got; throws LeagueError naming `step` on any failure. It
// leaves flushing `to` to the caller.
void CopyFileContents(int from, int to, const SwitchProgress& progress, const std::string& step);

} // namespace LeagueFolder::Platform
