// Whether another process has a file open: what a share mode tells Windows at open, asked of the
// system where files have no share modes. One source file per system implements it.
#pragma once

namespace LeagueFolder::Platform {

// True when a process other than this one has the file behind `fd` open, as far as this process
// may see: the processes of other users are hidden from it, and where the system offers no way to
// ask, this is always false.
bool IsOpenInAnotherProcess(int fd) noexcept;

} // namespace LeagueFolder::Platform
