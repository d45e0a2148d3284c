// Fails, one at a time, every system call a switch makes on the league folder's files, and kills
// the switch on entry to each, with strace's fault injection. It does so on two paths: the league
// library's (switch_driver) and the program's own, from a click on the window's button down
// (window_driver, on Qt's offscreen platform). After each run it checks what a player relies on:
//   - the five manager-mode bytes survive in "League.dat" or in a whole "MM_Temp.dat";
//   - "League.dat" keeps its length and every byte outside the five;
//   - any "backup of League.dat" is a whole copy of the league as it was, and an older one stays;
//   - a run that did not finish the switch reported an error and never a finished text;
//   - clean runs afterwards bring the folder to the state the player asked for.
// Each case appends a row to the table in FAULT_TABLE_PATH, which the test command prints.
#include "gtest_support.h"
#include "switch_runs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <sys/stat.h>

using namespace LeagueFolder;
using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

// A way of running the switch, and how to read what it told the player.
struct Driver {
    const char* what;
    const char* path;
    bool (*claimedSuccess)(const RunResult&);
    bool (*reportedFailure)(const RunResult&);
};

const Driver Drivers[] = {
    {"library", SWITCH_DRIVER_PATH,
     [](const RunResult& run) { return run.status == 0 && run.output.starts_with("Turned"); },
     [](const RunResult& run) {
         return (run.status == 1 && run.errors.find(": ") != std::string::npos) || run.status == 2;
     }},
    {"window", WINDOW_DRIVER_PATH,
     [](const RunResult& run) { return run.output.find("top: Finished!") != std::string::npos; },
     [](const RunResult& run) {
         const bool box = run.status == 1 && run.errors.find("box: Error ") != std::string::npos;
         const bool notFound = run.output.starts_with("top: Can't find the league.dat file.");
         return box || notFound;
     }},
};

void PrintTo(const Driver& driver, std::ostream* out)
{
    *out << driver.what;
}

// The faults to inject for the nth call of a kind: a kill on entry, and each fitting error, once
// and from then on.
std::vector<std::string> InjectionsFor(const std::string& call, int nth)
{
    const std::string when = std::to_string(nth);
    std::vector<std::string> errors = {"EIO"};
    if (call.starts_with("pwrite") || call.starts_with("write") || call == "copy_file_range" ||
        call == "fsync" || call == "fdatasync" || call == "ftruncate")
        errors.push_back("ENOSPC");
    if (call == "openat" || call == "open")
        errors.push_back("EACCES");
    std::vector<std::string> injections = {call + ":signal=KILL:when=" + when};
    for (const auto& error : errors)
        for (const auto& from : {when, when + "+"})
            injections.push_back(call + ":error=" + error + ":when=" + from);
    return injections;
}

struct Tally {
    int calls = 0;
    int faults = 0;
    int kills = 0;
    int violations = 0;
    int falseSuccesses = 0;
    std::map<std::string, int> leftovers;
};

class FaultTest : public ::testing::TestWithParam<std::tuple<Driver, Scenario>> {
protected:
    const Driver& driver() const { return std::get<0>(GetParam()); }
    const Scenario& scenario() const { return std::get<1>(GetParam()); }

    void Prepare()
    {
        fs::create_directories(folder_.Path());
        folder_.Prepare();
    }

    void Check(const std::string& fault, const RunResult& run, Tally& tally)
    {
        if (const auto broken = folder_.InvariantBroken(); !broken.empty()) {
            ++tally.violations;
            ADD_FAILURE() << fault << ": " << broken;
        }
        const bool claimed = !run.killed && driver().claimedSuccess(run);
        // A flush that failed leaves what it flushes maybe never on disk, however right the page
        // cache makes the folder look: such a switch has not finished.
        const bool flushFailed =
            fault.starts_with("fsync:error") || fault.starts_with("fdatasync:error");
        if (claimed && (flushFailed || !folder_.InTargetState() || driver().reportedFailure(run))) {
            ++tally.falseSuccesses;
            ADD_FAILURE() << fault << ": reported success without finishing";
        }
        if (!claimed && !run.killed && !driver().reportedFailure(run))
            ADD_FAILURE() << fault << ": failed without saying why: " << run.output << run.errors;
        for (const auto& temporary : folder_.Leftovers())
            ++tally.leftovers[temporary];

        // The player runs the program again until the folder is the way they asked.
        if (const auto problem = folder_.FinishByRunningAgain(scratch_.Path(), {driver().path},
                                                              driver().claimedSuccess);
            !problem.empty()) {
            ++tally.violations;
            ADD_FAILURE() << fault << ": " << problem;
        }
    }

    void AppendToTable(const Tally& tally) const
    {
        std::ostringstream row;
        row << driver().what << " | " << scenario().what << " | " << tally.calls << " | "
            << tally.faults << " | " << tally.kills << " | " << tally.violations << " | "
            << tally.falseSuccesses << " | " << LeftoversColumn(tally.leftovers, "runs");
        EXPECT_TRUE(AppendTableRow(FAULT_TABLE_PATH, row.str()));
    }

    ScopedLeagueFolder scratch_;
    ScenarioFolder folder_{scenario(), scratch_.Path() / "league folder"};
};

TEST_P(FaultTest, EveryFailedOrKilledStepKeepsTheLeagueWhole)
{
    Prepare();
    const fs::path trace = scratch_.Path() / "trace";
    const RunResult clean = RunIn(folder_.Path(), scratch_.Path(),
                                  StraceCommand(folder_.Path(), trace, "", driver().path));
    ASSERT_TRUE(driver().claimedSuccess(clean)) << "strace or the switch failed: " << clean.errors;
    ASSERT_TRUE(folder_.InTargetState());
    const std::vector<std::string> calls = CallsIn(trace);
    ASSERT_GT(calls.size(), 10u) << "strace saw too few calls on the folder: " << Slurp(trace);

    Tally tally;
    tally.calls = static_cast<int>(calls.size());
    std::map<std::string, int> seen;
    for (const std::string& call : calls) {
        for (const auto& injection : InjectionsFor(call, ++seen[call])) {
            Prepare();
            const RunResult run =
                RunIn(folder_.Path(), scratch_.Path(),
                      StraceCommand(folder_.Path(), trace, injection, driver().path));
            const bool kill = injection.find("KILL") != std::string::npos;
            ++(kill ? tally.kills : tally.faults);
            if (kill ? !run.killed : Slurp(trace).find("(INJECTED)") == std::string::npos)
                ADD_FAILURE() << injection << ": the fault did not happen: " << run.errors;
            Check(injection, run, tally);
        }
    }

    AppendToTable(tally);
    EXPECT_EQ(tally.violations, 0);
    EXPECT_EQ(tally.falseSuccesses, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FaultTest,
    ::testing::Combine(::testing::ValuesIn(Drivers), ::testing::ValuesIn(Scenarios)),
    [](const auto& info) {
        return CaseName()(::testing::TestParamInfo<Driver>(std::get<0>(info.param), 0)) + "_" +
               CaseName()(::testing::TestParamInfo<Scenario>(std::get<1>(info.param), 0));
    });

// A league folder, holding `league`, in the test's scratch folder: the programs the test starts put
// their output and strace its trace beside it, not in it.
fs::path LeagueFolderIn(const ScopedLeagueFolder& scratch, const Bytes& league)
{
    const fs::path folder = scratch.Path() / "league folder";
    fs::create_directory(folder);
    WriteFile(folder / LeagueFileName, league);
    return folder;
}

// A second copy started while the first is about to write the league.
// Were their steps to interleave, the second would switch manager mode back on and delete the side
// file, and the first would then clear the bytes in the league: both would report success, and the
// bytes would be gone. strace holds back the first copy's opening of the league for writing to open
// that window.
TEST(SecondCopyTest, IsRefusedWhileAFirstCopySwitches)
{
    const ScopedLeagueFolder scratch;
    const Bytes original = MakeLeague(3000, Mode);
    const fs::path folder = LeagueFolderIn(scratch, original);

    const Started first =
        StartWithLeagueWriteHeldBack(folder, scratch.Path(), 3000000, SWITCH_DRIVER_PATH);
    const RunResult second = RunIn(folder, scratch.Path(), {SWITCH_DRIVER_PATH});
    const RunResult firstResult = Finish(first);

    EXPECT_EQ(firstResult.output, "TurnedOff\n") << firstResult.errors;
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.errors.find("in use by another copy of this program"), std::string::npos)
        << second.output << second.errors;
    Bytes off = original;
    std::fill_n(off.begin() + ModeBytesOffset, ModeBytesCount, 0);
    EXPECT_EQ(ReadFile(folder / LeagueFileName), off);
    EXPECT_EQ(ReadFile(folder / ModeBytesFileName), Bytes(Mode.begin(), Mode.end()));
}

// A switch off refused because another program changed the league: it says so, and leaves the
// league as that program made it, with the backup and no side file beside it.
void ExpectLeftAsTheOtherProgramMadeIt(const RunResult& result, const fs::path& folder,
                                       const Bytes& changed)
{
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.errors.find("\"League.dat\" was changed by another program"),
              std::string::npos)
        << result.errors;
    EXPECT_EQ(ReadFile(folder / LeagueFileName), changed);
    EXPECT_EQ(FolderEntries(folder), (std::set<std::string>{LeagueFileName, BackupFileName}));
}

// Another program changes the league while a switch off is between reading it and writing it:
// strace holds back the switch's opening of the league for writing while the test makes the change.
// The league must stay as that program left it, with its own manager-mode bytes, and no side file
// may be left, or the next run would write these bytes into a league they do not belong to.
class ChangedDuringSwitchTest : public ::testing::TestWithParam<LeagueChange> {};

TEST_P(ChangedDuringSwitchTest, LeavesTheLeagueAsTheOtherProgramMadeIt)
{
    const ScopedLeagueFolder scratch;
    const Bytes original = MakeLeague(3000, Mode);
    const fs::path folder = LeagueFolderIn(scratch, original);

    const Started run =
        StartWithLeagueWriteHeldBack(folder, scratch.Path(), 1500000, SWITCH_DRIVER_PATH);
    GetParam().apply(folder / LeagueFileName);
    const Bytes changed = *ReadFile(folder / LeagueFileName);
    const RunResult result = Finish(run);

    ExpectLeftAsTheOtherProgramMadeIt(result, folder, changed);
    EXPECT_EQ(ReadFile(folder / BackupFileName), original);

    // Run again, the league switches as it now is.
    const RunResult again = RunIn(folder, scratch.Path(), {SWITCH_DRIVER_PATH});
    EXPECT_EQ(again.output, "TurnedOff\n") << again.errors;
    EXPECT_EQ(ReadFile(folder / ModeBytesFileName),
              Bytes(changed.begin() + ModeBytesOffset,
                    changed.begin() + ModeBytesOffset + ModeBytesCount));
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedDuringSwitchTest, ::testing::ValuesIn(LeagueChanges),
                         CaseName());

// The same, with the change made while the switch off makes its side file, after the league was
// opened for writing and checked (strace holds back the side file's creation): that step may take
// seconds on a network place. The league is checked again right before the write, and the side
// file the switch made goes again.
class ChangedWhileTheSideFileIsMadeTest : public ::testing::TestWithParam<LeagueChange> {};

TEST_P(ChangedWhileTheSideFileIsMadeTest, LeavesTheLeagueAsTheOtherProgramMadeIt)
{
    const ScopedLeagueFolder scratch;
    const Bytes original = MakeLeague(3000, Mode);
    const fs::path folder = LeagueFolderIn(scratch, original);
    WriteFile(folder / BackupFileName, original);

    const Started run =
        Start(folder, scratch.Path(),
              {"strace", "-qq", "-o", "/dev/null", "-P", TemporaryNames[0], "-e",
               "inject=openat:delay_exit=1500000:when=1", "--", SWITCH_DRIVER_PATH});
    for (int waited = 0; !fs::exists(folder / TemporaryNames[0]) && waited < 500; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(folder / TemporaryNames[0])) << "the side file was never begun";
    GetParam().apply(folder / LeagueFileName);
    const Bytes changed = *ReadFile(folder / LeagueFileName);
    const RunResult result = Finish(run);

    ExpectLeftAsTheOtherProgramMadeIt(result, folder, changed);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedWhileTheSideFileIsMadeTest,
                         ::testing::ValuesIn(LeagueChanges), CaseName());

// The first backup's copy is readable by no one the league shuts out, while it is made as after.
TEST(BackupPrivacyTest, CopyOfAPrivateLeagueIsNeverReadableByOthers)
{
    const ScopedLeagueFolder scratch;
    const fs::path folder = LeagueFolderIn(scratch, MakeLeague(3000, Mode));
    fs::permissions(folder / LeagueFileName, fs::perms(0600));
    const mode_t previousMask = ::umask(022);
    const Started run =
        Start(folder, scratch.Path(),
              {"strace", "-qq", "-o", "/dev/null", "-e",
               "inject=copy_file_range:delay_exit=1000000", "--", SWITCH_DRIVER_PATH});
    ::umask(previousMask);
    for (int waited = 0; !fs::exists(folder / TemporaryNames[1]) && waited < 500; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::error_code gone;
    const fs::perms whileCopied = fs::status(folder / TemporaryNames[1], gone).permissions();
    const RunResult result = Finish(run);

    ASSERT_FALSE(gone) << "the backup's copy never began: " << result.errors;
    EXPECT_EQ(whileCopied & fs::perms(077), fs::perms::none) << static_cast<int>(whileCopied);
    EXPECT_EQ(result.output, "TurnedOff\n") << result.errors;
    EXPECT_EQ(fs::status(folder / BackupFileName).permissions(), fs::perms(0600));
}

// The first backup holds the league as it was when its copy began. Another program that writes the
// league during the copy (strace holds back the copy while the test makes the change) would leave a
// backup of neither version, kept for good; one that opens it would leave one the game may be
// writing. Either way the switch must refuse and leave the folder as it stood: no backup, no side
// file, the league as the other program made it. Then the next run switches and backs up the league
// as it now is.
struct DuringBackupCase {
    const char* what;
    const LeagueChange* change; // or, if null, another process opens the league and keeps it open
    const char* saying;
};

const DuringBackupCase DuringBackupCases[] = {
    {"replaced", &LeagueChanges[0], "\"League.dat\" was changed by another program"},
    {"grown", &LeagueChanges[1], "\"League.dat\" was changed by another program"},
    {"cut", &LeagueChanges[2], "\"League.dat\" was changed by another program"},
    {"head changed in place", &LeagueChanges[3], "\"League.dat\" was changed by another program"},
    {"mode bytes changed in place", &LeagueChanges[4],
     "\"League.dat\" was changed by another program"},
    {"held open", nullptr, "\"League.dat\" is in use by another program"},
};

void PrintTo(const DuringBackupCase& c, std::ostream* out)
{
    *out << c.what;
}

class DuringBackupTest : public ::testing::TestWithParam<DuringBackupCase> {};

TEST_P(DuringBackupTest, RefusesAndLeavesTheFolderAsItStood)
{
    const ScopedLeagueFolder scratch;
    const fs::path folder = LeagueFolderIn(scratch, MakeLeague(3000, Mode));
    const Started run =
        Start(folder, scratch.Path(),
              {"strace", "-qq", "-o", "/dev/null", "-e",
               "inject=copy_file_range:delay_exit=1500000", "--", SWITCH_DRIVER_PATH});
    for (int waited = 0; !fs::exists(folder / TemporaryNames[1]) && waited < 500; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(folder / TemporaryNames[1])) << "the backup's copy never began";
    std::optional<Started> holder;
    if (GetParam().change)
        GetParam().change->apply(folder / LeagueFileName);
    else
        holder = StartHolding(folder, scratch.Path(), LeagueFileName);
    const Bytes now = *ReadFile(folder / LeagueFileName);
    const RunResult result = Finish(run);
    if (holder) {
        ::kill(holder->pid, SIGKILL);
        Finish(*holder);
    }

    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.errors.find(GetParam().saying), std::string::npos) << result.errors;
    EXPECT_EQ(FolderEntries(folder), std::set<std::string>{LeagueFileName});
    EXPECT_EQ(ReadFile(folder / LeagueFileName), now);

    const RunResult again = RunIn(folder, scratch.Path(), {SWITCH_DRIVER_PATH});
    EXPECT_EQ(again.output, "TurnedOff\n") << again.errors;
    EXPECT_EQ(ReadFile(folder / BackupFileName), now);
}

INSTANTIATE_TEST_SUITE_P(Changes, DuringBackupTest, ::testing::ValuesIn(DuringBackupCases),
                         CaseName());

// Where copy_file_range() cannot copy (across file systems, or a file system without it), the
// backup is copied with read() and write(): it must still be the league byte for byte, holes
// included.
TEST(BackupFallbackTest, CopiesByReadingAndWritingWhereTheKernelCannot)
{
    const ScopedLeagueFolder scratch;
    const fs::path folder = LeagueFolderIn(scratch, {});
    const fs::path trace = scratch.Path() / "trace";
    const Bytes head = MakeLeague(3000, Mode);
    const Bytes tail = MakeLeague(300000, ZeroMode);

    for (const char* error : {"EXDEV", "EOPNOTSUPP"}) {
        fs::remove(folder / BackupFileName);
        fs::remove(folder / ModeBytesFileName);
        // Data, a hole of 4 MiB, data.
        WriteFile(folder / LeagueFileName, head);
        {
            std::ofstream league(folder / LeagueFileName, std::ios::binary | std::ios::in);
            league.seekp(static_cast<std::streamoff>(head.size() + (4 << 20)));
            league.write(reinterpret_cast<const char*>(tail.data()),
                         static_cast<std::streamsize>(tail.size()));
        }
        const Bytes original = *ReadFile(folder / LeagueFileName);

        const RunResult run =
            RunIn(folder, scratch.Path(),
                  {"strace", "-qq", "-o", trace.string(), "-e",
                   std::string("inject=copy_file_range:error=") + error, "--", SWITCH_DRIVER_PATH});

        EXPECT_EQ(run.output, "TurnedOff\n") << error << ": " << run.errors;
        EXPECT_NE(Slurp(trace).find("(INJECTED)"), std::string::npos) << error;
        EXPECT_EQ(ReadFile(folder / BackupFileName), original) << error;
    }
}

// A league the file system will not let this user write (made read-only: EACCES, or EPERM)
// refuses the switch off before its side file is made: a side file left beside a league that kept
// its bytes would make the next run offer to switch the wrong way. (A folder that only cannot write
// a file in place, as GVfs's answer EOPNOTSUPP, gets the league written anew: power_loss_test.cpp.)
class LeagueWriteRefusedTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LeagueWriteRefusedTest, LeavesNoSideFile)
{
    const ScopedLeagueFolder scratch;
    const Bytes original = MakeLeague(3000, Mode);
    const fs::path folder = LeagueFolderIn(scratch, original);

    const RunResult refused = RunIn(folder, scratch.Path(),
                                    {"strace", "-qq", "-o", "/dev/null", "-P", LeagueFileName, "-e",
                                     std::string("inject=openat:error=") + GetParam() + ":when=4",
                                     "--", SWITCH_DRIVER_PATH});

    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.errors.find("Could not open \"League.dat\" for writing"), std::string::npos)
        << refused.errors;
    EXPECT_EQ(FolderEntries(folder), (std::set<std::string>{LeagueFileName, BackupFileName}));
    EXPECT_EQ(ReadFile(folder / LeagueFileName), original);
}

INSTANTIATE_TEST_SUITE_P(Errors, LeagueWriteRefusedTest, ::testing::Values("EACCES", "EPERM"));

// Where the file system cannot flock() (NFS on a descriptor opened for reading answers EBADF, and
// others ENOLCK or EOPNOTSUPP), the switch goes on with the in-use check alone, which still refuses
// a league another process holds open.
class UnlockableFileSystemTest : public ::testing::TestWithParam<const char*> {};

TEST_P(UnlockableFileSystemTest, SwitchesAndStillSeesAHolder)
{
    const ScopedLeagueFolder scratch;
    const Bytes original = MakeLeague(3000, Mode);
    const fs::path folder = LeagueFolderIn(scratch, original);
    const std::vector<std::string> unlockable = {
        "strace", "-qq",
        "-o",     "/dev/null",
        "-e",     std::string("inject=flock:error=") + GetParam(),
        "--",     SWITCH_DRIVER_PATH};

    const RunResult off = RunIn(folder, scratch.Path(), unlockable);
    EXPECT_EQ(off.output, "TurnedOff\n") << off.errors;
    EXPECT_EQ(ReadFile(folder / ModeBytesFileName), Bytes(Mode.begin(), Mode.end()));

    const Started holder = StartHolding(folder, scratch.Path(), LeagueFileName);
    const Bytes beforeHeld = *ReadFile(folder / LeagueFileName);
    const RunResult refused = RunIn(folder, scratch.Path(), unlockable);
    ::kill(holder.pid, SIGKILL);
    Finish(holder);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.errors.find("in use by another program"), std::string::npos)
        << refused.errors;
    EXPECT_EQ(ReadFile(folder / LeagueFileName), beforeHeld);

    const RunResult on = RunIn(folder, scratch.Path(), unlockable);
    EXPECT_EQ(on.output, "TurnedOn\n") << on.errors;
    EXPECT_EQ(ReadFile(folder / LeagueFileName), original);
    EXPECT_EQ(FolderEntries(folder), (std::set<std::string>{LeagueFileName, BackupFileName}));
}

INSTANTIATE_TEST_SUITE_P(Errors, UnlockableFileSystemTest,
                         ::testing::Values("EBADF", "ENOLCK", "EOPNOTSUPP"));

} // namespace
