// The window's toolkit-free rules, the same for both views.
#include "ui/window_design.h"

#include <gtest/gtest.h>

using namespace WindowDesign;

namespace {

struct ProgressCase {
    long long sinceStartMs;
    long long sinceShownMs;
    std::uint64_t total;
    bool due;
};

// The lower label says how far the first backup's copy is only once the copy has run a second, then
// at most every quarter of a second, and never for a step that only waits (total 0: a scanner
// letting go, a league written anew on a network place).
TEST(WindowDesignTest, CopyProgressIsShownAfterItsDelayAtItsIntervalAndOnlyForTheCopy)
{
    const ProgressCase cases[] = {
        {0, 100'000, 100, false},   {999, 100'000, 100, false},   {1000, 250, 100, true},
        {1000, 249, 100, false},    {5000, 250, 100, true},       {5000, 500, 100, true},
        {250, 100'000, 100, false}, {100'000, 100'000, 0, false}, {1000, 250, 0, false},
    };
    for (const ProgressCase& c : cases)
        EXPECT_EQ(ProgressDue(c.sinceStartMs, c.sinceShownMs, c.total), c.due)
            << c.sinceStartMs << " ms in, " << c.sinceShownMs << " ms since shown, of " << c.total;
}

TEST(WindowDesignTest, CopyProgressTextRoundsDownToWholePercent)
{
    EXPECT_EQ(CopyProgressText(0, 1000), "Copying League.dat to backup of League.dat: 0 %");
    EXPECT_EQ(CopyProgressText(999, 1000), "Copying League.dat to backup of League.dat: 99 %");
    EXPECT_EQ(CopyProgressText(1000, 1000), "Copying League.dat to backup of League.dat: 100 %");
}

} // namespace
