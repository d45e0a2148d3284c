// Whether another process has a file open: what a share mode tells Windows at open, asked of the
// system where files have no share modes (Linux: file_users_linux.cpp).
#pragma once

namespace LeagueFolder::Platform {

// True when a process other than this one has the file behind `fd` open, as far as this process
// may see: the processes of other users are hidden from it.
bool IsOpenInAnotherProcess(int fd) noexcept;

} // namespace LeagueFolder::Platform
