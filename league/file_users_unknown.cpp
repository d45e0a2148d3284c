// Systems without a way to list the files other processes hold open: nothing to ask, so the
// advisory lock taken beside this check is all that keeps other programs out.
#include "league/file_users.h"

namespace LeagueFolder::Platform {

bool IsOpenInAnotherProcess(int) noexcept
{
    return false;
}

} // namespace LeagueFolder::Platform
