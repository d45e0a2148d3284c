// How much a copy hands the disk at a time, sized by time, the same on both platforms.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace LeagueFolder::Platform {

// The size of a copy's next piece (a chunk copied, or a run between flushes): it doubles while the
// disk takes under 50 ms over a piece and halves once it takes over 200 ms, between `smallest` and
// `largest`, so that a fast disk copies in large pieces and a slow USB stick in small ones, and no
// one step of the copy keeps the window waiting long. It starts at `smallest`: a slow stick's first
// piece is short too.
struct PacedSize {
    std::uint64_t smallest;
    std::uint64_t largest;
    std::uint64_t size = smallest;

    void Took(std::chrono::steady_clock::duration took)
    {
        if (took < std::chrono::milliseconds(50))
            size = std::min(size * 2, largest);
        else if (took > std::chrono::milliseconds(200))
            size = std::max(size / 2, smallest);
    }
};

} // namespace LeagueFolder::Platform
