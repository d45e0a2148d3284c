// How a new file comes to stand under its name, the same on both platforms; each platform's
// TemporaryFile holds only its system's calls.
#pragma once

#include "league/platform_files.h"

#include <string>

namespace LeagueFolder::Platform {

// Makes the file `name` through `temporaryName`: what an earlier crash left under the temporary
// name goes; the temporary is made afresh (nothing that stands there is written through), filled
// by `fill`, flushed and closed; then, only if `stillWanted()` agrees, `place(step)` moves it to
// `name`. Returns whether it was placed. On every other way out, a failure included, the temporary
// goes. `TemporaryFile` is the platform's: made from (temporaryName, step, createArguments...),
// with RemoveLeftover(name), Get(), FlushAndClose(step) and Placed().
template <typename TemporaryFile, typename Fill, typename StillWanted, typename Place,
          typename... CreateArguments>
bool WriteUnderTemporaryName(const std::string& name, const std::string& temporaryName, Fill fill,
                             StillWanted stillWanted, Place place,
                             CreateArguments... createArguments)
{
    const std::string step = "Could not create " + Quoted(name);
    TemporaryFile::RemoveLeftover(temporaryName, step);
    TemporaryFile temporary(temporaryName, step, createArguments...);
    fill(temporary.Get());
    temporary.FlushAndClose("Could not save " + Quoted(name) + " to disk");
    if (!stillWanted())
        return false;
    place(step);
    temporary.Placed();
    return true;
}

} // namespace LeagueFolder::Platform
