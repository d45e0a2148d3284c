// What the fault and power-loss suites share: the three switches they break, running a switch in a
// child process (under strace where asked), and what must hold of the folder after any run.
#pragma once

#include "test_support.h"

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace TestSupport {

inline constexpr LeagueFolder::ModeBytes Mode{0x4D, 0x01, 0x00, 0xFF, 0x7E};
inline constexpr LeagueFolder::ModeBytes ZeroMode{};
inline const char* const TemporaryNames[] = {"MM_Temp.dat.partial", "backup of League.dat.partial",
                                             "League.dat.partial"};

struct Scenario {
    const char* what;
    bool switchOff; // the player asked for manager mode off; otherwise on
    bool backupPresent;
};

inline void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.what;
}

inline const Scenario Scenarios[] = {
    {"switch off taking the first backup", true, false},
    {"switch off with a backup present", true, true},
    {"switch on", false, true},
};

struct RunResult {
    bool killed = false;
    int status = -1;
    std::string output;
    std::string errors;
};

// A command started in a folder, its output captured in two files of a scratch folder.
struct Started {
    pid_t pid;
    std::filesystem::path output;
    std::filesystem::path errors;
};

// Starts `command` in `folder` with Qt on its offscreen platform. posix_spawn(), not fork(), so
// that a test with threads of its own (a file system it serves) can start children safely.
Started Start(const std::filesystem::path& folder, const std::filesystem::path& scratch,
              const std::vector<std::string>& command);
RunResult Finish(const Started& started);
RunResult RunIn(const std::filesystem::path& folder, const std::filesystem::path& scratch,
                const std::vector<std::string>& command);

// Starts `program`, a switch off, in `folder` (a league without a backup) with strace holding back
// its opening of the league for writing (its fourth open of it, after the check that it can be
// written at all, the read and the backup's copy) for `delayMicroseconds`; returns once the switch
// has reached it, the backup placed. Throws if it never does.
Started StartWithLeagueWriteHeldBack(const std::filesystem::path& folder,
                                     const std::filesystem::path& scratch, long delayMicroseconds,
                                     const char* program);
// Starts a process in `folder` that holds the file `name` there open for reading, without a lock,
// as a game does; returns once it does.
Started StartHolding(const std::filesystem::path& folder, const std::filesystem::path& scratch,
                     const char* name);

// strace watching only the folder's own files, their temporaries and the folder itself, writing
// its trace to `trace`, injecting `inject` unless it is empty.
std::vector<std::string> StraceCommand(const std::filesystem::path& folder,
                                       const std::filesystem::path& trace,
                                       const std::string& inject, const char* program);
// The system calls of a traced run, in order, by name.
std::vector<std::string> CallsIn(const std::filesystem::path& trace);
std::string Slurp(const std::filesystem::path& path);

// The last column of a suite's table: each temporary left behind with how many `runs` left it, or
// "none".
std::string LeftoversColumn(const std::map<std::string, int>& leftovers, const char* runs);
// Appends `row` as one line to the table file at `path`, in one write, so that suites running side
// by side do not mix their rows. False when it could not.
bool AppendTableRow(const char* path, const std::string& row);

// A league folder set up for one scenario, and what must hold of it.
class ScenarioFolder {
public:
    ScenarioFolder(const Scenario& scenario, std::filesystem::path folder);

    // Writes the scenario's files into the folder, which must exist; removes anything else there.
    void Prepare() const;
    bool InTargetState() const;
    // What must hold after any run, finished or not, even cut short; empty when all does.
    std::string InvariantBroken() const;
    // The temporaries standing in the folder.
    std::vector<std::string> Leftovers() const;
    // Runs `command` (the library's switch driver or the window's) until the folder is the way the
    // player asked, as a player would, at most three times; says what went wrong, or nothing.
    std::string FinishByRunningAgain(const std::filesystem::path& scratch,
                                     const std::vector<std::string>& command,
                                     bool (*claimedSuccess)(const RunResult&)) const;

    const std::filesystem::path& Path() const { return folder_; }

private:
    bool LeagueMode(const LeagueFolder::ModeBytes& mode) const;
    bool SideFileHoldsMode() const;

    Scenario scenario_;
    std::filesystem::path folder_;
    Bytes original_;
    Bytes olderBackup_;
};

} // namespace TestSupport
