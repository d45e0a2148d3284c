// What the Linux file layer's two source files share: platform_files_linux.cpp, the file tasks,
// and copy_linux.cpp, the copy of a whole file they make backups and new leagues with.
#pragma once

#include "league/league_folder.h"

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>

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

// Writes all of `bytes` to `fd` at `offset`, however many writes it takes.
void WriteAllAt(int fd, std::span<const std::uint8_t> bytes, off_t offset, const std::string& step);

// Copies the whole of `from` into the new, empty file `to`, with its permission bits, telling
// `progress` (if set) how far it has got; throws LeagueError naming `step` on any failure. It
// leaves flushing `to` to the caller.
void CopyFileContents(int from, int to, const SwitchProgress& progress, const std::string& step);

} // namespace LeagueFolder::Platform
