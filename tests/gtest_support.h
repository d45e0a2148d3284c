// What the GoogleTest suites share: a fixture with a fresh league folder, the error an operation
// throws, and test names made from a case's description.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace TestSupport {

#ifdef _WIN32
inline constexpr bool OnWindows = true;
#else
inline constexpr bool OnWindows = false;
#endif

// A test name made of a case's description: the letters and digits of its `what`.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& info) const
    {
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    }
};

// The LeagueError that `operation` throws; a failure of the test if it throws none.
template <typename Operation>
LeagueFolder::LeagueError ErrorFrom(Operation operation)
{
    try {
        operation();
    } catch (const LeagueFolder::LeagueError& error) {
        return error;
    }
    ADD_FAILURE() << "the operation did not fail";
    return LeagueFolder::LeagueError({}, "");
}

// Every test of the league layer runs in a fresh folder of its own.
class LeagueFolderTest : public ::testing::Test {
protected:
    ScopedLeagueFolder folder_;
};

} // namespace TestSupport
