// Cuts the power in the middle of every switch, at every point: the league folder lies on a file
// system that forgets, at a power cut, whatever POSIX does not promise to keep (power_loss_fs.h).
// For each of the three switches it lists the system calls the switch makes on the folder, then for
// every prefix of them runs the switch, kills it on entry to the next call (strace), cuts the power
// and checks what a player relies on:
//   - the five manager-mode bytes survive in "League.dat" or in a whole "MM_Temp.dat";
//   - "League.dat" keeps its length and every byte outside the five;
//   - any "backup of League.dat" is a whole copy of the league as it was, and an older one stays;
//   - a switch that ran to the end and reported success is the way the player asked, cut or not;
//   - clean runs afterwards bring the folder to the state the player asked for.
// Each case appends a row to the table in POWER_LOSS_TABLE_PATH, which the test command prints.
//
// First, the file system itself is shown to lose what it should, and only that.
#include "gtest_support.h"
#include "power_loss_fs.h"
#include "switch_runs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

using namespace LeagueFolder;
using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

// A power-loss file system mounted in a fresh scratch folder; skips the test where FUSE cannot
// mount.
class PowerLossFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(backing_);
        fs::create_directory(folder_);
        try {
            fileSystem_ = std::make_unique<PowerLossFileSystem>(backing_, folder_);
        } catch (const std::exception& error) {
            GTEST_SKIP() << error.what();
        }
    }

    ScopedLeagueFolder scratch_;
    fs::path backing_ = scratch_.Path() / "backing";
    fs::path folder_ = scratch_.Path() / "league folder";
    std::unique_ptr<PowerLossFileSystem> fileSystem_;
};

// Steps a program takes on the files of the mounted folder, for the model's cases.
int OpenIn(const fs::path& folder, const char* name, int flags)
{
    const int fd = ::open((folder / name).c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error(std::string("test could not open ") + name);
    return fd;
}

void Write(const fs::path& folder, const char* name, const std::string& text, bool flush)
{
    const int fd = OpenIn(folder, name, O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (flush) {
        EXPECT_EQ(::fsync(fd), 0);
    }
    ::close(fd);
}

void FlushFolder(const fs::path& folder)
{
    const int fd = OpenIn(folder, ".", O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(::fsync(fd), 0);
    ::close(fd);
}

std::string Contents(const fs::path& path)
{
    return fs::exists(path) ? Slurp(path) : "(none)";
}

struct ModelCase {
    const char* what;
    std::function<void(const fs::path&)> steps; // on a folder where "old" holds "old", durably
    std::map<std::string, std::string> after;   // what each name holds after the power cut
};

// A disk whose server has stopped answering, holding a file some other process has open, must not
// stall a switch in a league folder elsewhere: the in-use check looks at every process's files.
TEST_F(PowerLossFolderTest, StuckDiskElsewhereDoesNotStallASwitch)
{
    Write(folder_, "held", "x", true);
    const Started holder = StartHolding(folder_, scratch_.Path(), "held");
    const fs::path elsewhere = scratch_.Path() / "elsewhere";
    fs::create_directory(elsewhere);
    WriteFile(elsewhere / LeagueFileName, MakeLeague(2000, Mode));

    fileSystem_->Stall();
    const RunResult run =
        RunIn(elsewhere, scratch_.Path(), {"timeout", "-s", "KILL", "20", SWITCH_DRIVER_PATH});
    fileSystem_->Resume();
    ::kill(holder.pid, SIGKILL);
    Finish(holder);

    EXPECT_EQ(run.output, "TurnedOff\n") << "status " << run.status << ": " << run.errors;
}

// A folder that opens no existing file for writing, as GVfs's FUSE paths (a network place mounted
// by GNOME) do: the league is written anew beside itself and moved into place, byte for byte, with
// its permission bits, and nothing is left beside it.
TEST_F(PowerLossFolderTest, LeagueThatCannotBeWrittenInPlaceIsWrittenAnew)
{
    fileSystem_->RefuseWritingInPlace();
    const Bytes original = MakeLeague(300'000, Mode);
    WriteFile(folder_ / LeagueFileName, original);
    fs::permissions(folder_ / LeagueFileName, fs::perms(0640));

    const RunResult off = RunIn(folder_, scratch_.Path(), {SWITCH_DRIVER_PATH});
    EXPECT_EQ(off.output, "TurnedOff\n") << off.errors;
    Bytes zeroed = original;
    std::fill_n(zeroed.begin() + ModeBytesOffset, ModeBytesCount, 0);
    EXPECT_EQ(ReadFile(folder_ / LeagueFileName), zeroed);
    EXPECT_EQ(ReadFile(folder_ / ModeBytesFileName), Bytes(Mode.begin(), Mode.end()));
    EXPECT_EQ(ReadFile(folder_ / BackupFileName), original);
    EXPECT_EQ(fs::status(folder_ / LeagueFileName).permissions(), fs::perms(0640));

    const RunResult on = RunIn(folder_, scratch_.Path(), {SWITCH_DRIVER_PATH});
    EXPECT_EQ(on.output, "TurnedOn\n") << on.errors;
    EXPECT_EQ(ReadFile(folder_ / LeagueFileName), original);
    EXPECT_EQ(fs::status(folder_ / LeagueFileName).permissions(), fs::perms(0640));
    EXPECT_EQ(FolderEntries(folder_), (std::set<std::string>{LeagueFileName, BackupFileName}));
}

// A folder that can neither write the league in place nor make a new copy of it and move it over
// the league is refused before the first step, either way: no backup, no side file made or
// removed, the league untouched, no trial file left. Two such folders: one that refuses to rename
// a file onto a name in use, and one that reads files only as streams (GVfs over FTP), from which
// no copy can be made.
struct UnwritableFolder {
    const char* what;
    void (PowerLossFileSystem::*refuse)();
    const char* reason; // the system's words for what stops writing anew
};

const UnwritableFolder UnwritableFolders[] = {
    {"refuses renames over a file", &PowerLossFileSystem::RefuseRenamingOver,
     "Operation not permitted"},
    {"reads files only as streams", &PowerLossFileSystem::StreamFilesOnly, "Illegal seek"},
};

void PrintTo(const UnwritableFolder& folder, std::ostream* out)
{
    *out << folder.what;
}

class NeitherInPlaceNorAnewTest : public PowerLossFolderTest,
                                  public ::testing::WithParamInterface<UnwritableFolder> {};

TEST_P(NeitherInPlaceNorAnewTest, IsRefusedBeforeAnyStep)
{
    fileSystem_->RefuseWritingInPlace();
    ((*fileSystem_).*GetParam().refuse)();
    const Bytes original = MakeLeague(3000, Mode);
    for (const bool off : {false, true}) {
        SCOPED_TRACE(off ? "switch on" : "switch off");
        for (const auto& entry : fs::directory_iterator(folder_))
            fs::remove(entry.path());
        WriteFile(folder_ / LeagueFileName, original);
        if (off)
            WriteFile(folder_ / ModeBytesFileName, Bytes(Mode.begin(), Mode.end()));
        const std::set<std::string> before = FolderEntries(folder_);

        const RunResult run = RunIn(folder_, scratch_.Path(), {SWITCH_DRIVER_PATH});

        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.errors.find("\"League.dat\" cannot be switched in this folder"),
                  std::string::npos)
            << run.errors;
        EXPECT_NE(run.errors.find(GetParam().reason), std::string::npos) << run.errors;
        EXPECT_EQ(FolderEntries(folder_), before);
        EXPECT_EQ(ReadFile(folder_ / LeagueFileName), original);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, NeitherInPlaceNorAnewTest, ::testing::ValuesIn(UnwritableFolders),
                         CaseName());

// A file system that writes less than it is given, and says so: every byte still lands where it
// belongs, in the league written in place or anew, its side file and its backup.
TEST_F(PowerLossFolderTest, ShortWritesLandEveryByteInItsPlace)
{
    fileSystem_->WriteShort();
    Bytes original = MakeLeague(300'000, Mode);
    for (std::size_t i = 0; i < original.size(); i += 997)
        original[i] = static_cast<std::uint8_t>(i >> 8);
    Bytes off = original;
    std::fill_n(off.begin() + ModeBytesOffset, ModeBytesCount, 0);
    for (const bool anew : {false, true}) {
        SCOPED_TRACE(anew ? "written anew" : "written in place");
        if (anew)
            fileSystem_->RefuseWritingInPlace();
        for (const auto& entry : fs::directory_iterator(folder_))
            fs::remove(entry.path());
        WriteFile(folder_ / LeagueFileName, original);

        const RunResult first = RunIn(folder_, scratch_.Path(), {SWITCH_DRIVER_PATH});
        EXPECT_EQ(first.output, "TurnedOff\n") << first.errors;
        EXPECT_EQ(ReadFile(folder_ / LeagueFileName), off);
        EXPECT_EQ(ReadFile(folder_ / ModeBytesFileName), Bytes(Mode.begin(), Mode.end()));
        EXPECT_EQ(ReadFile(folder_ / BackupFileName), original);

        const RunResult second = RunIn(folder_, scratch_.Path(), {SWITCH_DRIVER_PATH});
        EXPECT_EQ(second.output, "TurnedOn\n") << second.errors;
        EXPECT_EQ(ReadFile(folder_ / LeagueFileName), original);
        EXPECT_EQ(FolderEntries(folder_), (std::set<std::string>{LeagueFileName, BackupFileName}));
    }
}

// A file system that takes nothing and reports no error: the switch stops as on a full disk,
// saying so, instead of asking again for ever, and leaves the folder as it stood.
TEST_F(PowerLossFolderTest, WritesThatTakeNothingStopTheSwitchAsAFullDisk)
{
    const Bytes original = MakeLeague(3000, Mode);
    for (const bool backupPresent : {false, true}) {
        SCOPED_TRACE(backupPresent ? "backup present" : "first backup");
        for (const auto& entry : fs::directory_iterator(folder_))
            fs::remove(entry.path());
        WriteFile(folder_ / LeagueFileName, original);
        if (backupPresent)
            WriteFile(folder_ / BackupFileName, original);
        const std::set<std::string> before = FolderEntries(folder_);
        fileSystem_->WriteNothing();

        const RunResult run =
            RunIn(folder_, scratch_.Path(), {"timeout", "-s", "KILL", "60", SWITCH_DRIVER_PATH});
        // Mounted afresh, writing whole again, for the checks and the next case.
        fileSystem_ = nullptr;
        fileSystem_ = std::make_unique<PowerLossFileSystem>(backing_, folder_);

        EXPECT_EQ(run.status, 1) << "not stopped with an error: " << run.status;
        EXPECT_NE(run.errors.find("No space left on device"), std::string::npos) << run.errors;
        EXPECT_EQ(FolderEntries(folder_), before);
        EXPECT_EQ(ReadFile(folder_ / LeagueFileName), original);
    }
}

// The same, with another program at the league while its new copy is written (strace holds back
// the closing of the copy): one that writes it on the server's side, as on a share, and one that
// opens it, as the game does. The copy is not moved into place, no side file is made, and the
// league is as that program left it.
TEST_F(PowerLossFolderTest, LeagueTakenWhileWrittenAnewIsLeftAsTheOtherProgramMadeIt)
{
    fileSystem_->RefuseWritingInPlace();
    const Bytes original = MakeLeague(300'000, Mode);
    Bytes changed = original;
    changed.push_back(0x42);
    const std::pair<const char*, std::function<std::optional<Started>()>> others[] = {
        {"was changed by another program",
         [&]() -> std::optional<Started> {
             WriteFile(backing_ / LeagueFileName, changed);
             return std::nullopt;
         }},
        {"is in use by another program",
         [&]() -> std::optional<Started> {
             return StartHolding(folder_, scratch_.Path(), LeagueFileName);
         }},
    };
    for (const auto& [said, takeTheLeague] : others) {
        SCOPED_TRACE(said);
        for (const auto& entry : fs::directory_iterator(folder_))
            fs::remove(entry.path());
        WriteFile(folder_ / LeagueFileName, original);
        WriteFile(folder_ / BackupFileName, original);
        const Started started = Start(
            folder_, scratch_.Path(),
            {"strace", "-qq", "-o", "/dev/null", "-P", (folder_ / "League.dat.partial").string(),
             "-e", "inject=close:delay_exit=1000000", "--", SWITCH_DRIVER_PATH});
        for (int waited = 0; !fs::exists(backing_ / "League.dat.partial") && waited < 1000;
             ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::optional<Started> holder = takeTheLeague();
        const RunResult run = Finish(started);
        if (holder) {
            ::kill(holder->pid, SIGKILL);
            Finish(*holder);
        }

        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.errors.find(said), std::string::npos) << run.errors;
        EXPECT_EQ(ReadFile(folder_ / LeagueFileName), holder ? original : changed);
        EXPECT_EQ(FolderEntries(folder_), (std::set<std::string>{LeagueFileName, BackupFileName}));
    }
}

TEST_F(PowerLossFolderTest, KeepsWhatWasFlushedAndNothingElse)
{
    const ModelCase cases[] = {
        {"unflushed data is lost",
         [](const fs::path& f) { Write(f, "old", "new", false); },
         {{"old", "old"}}},
        {"data flushed with fsync is kept",
         [](const fs::path& f) { Write(f, "old", "new", true); },
         {{"old", "new"}}},
        {"data flushed with fdatasync is kept",
         [](const fs::path& f) {
             const int fd = OpenIn(f, "old", O_WRONLY);
             EXPECT_EQ(::pwrite(fd, "N", 1, 0), 1);
             EXPECT_EQ(::fdatasync(fd), 0);
             ::close(fd);
         },
         {{"old", "Nld"}}},
        {"sync_file_range flushes nothing",
         [](const fs::path& f) {
             const int fd = OpenIn(f, "old", O_WRONLY);
             EXPECT_EQ(::pwrite(fd, "N", 1, 0), 1);
             ::sync_file_range(fd, 0, 1,
                               SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                   SYNC_FILE_RANGE_WAIT_AFTER);
             ::close(fd);
         },
         {{"old", "old"}}},
        {"a flushed new file is lost until its folder is flushed",
         [](const fs::path& f) { Write(f, "new", "new", true); },
         {{"old", "old"}, {"new", "(none)"}}},
        {"a new file in a flushed folder keeps only flushed data",
         [](const fs::path& f) {
             Write(f, "new", "new", false);
             FlushFolder(f);
         },
         {{"old", "old"}, {"new", ""}}},
        {"a flushed new file in a flushed folder is kept",
         [](const fs::path& f) {
             Write(f, "new", "new", true);
             FlushFolder(f);
         },
         {{"old", "old"}, {"new", "new"}}},
        {"an unflushed rename is undone",
         [](const fs::path& f) { fs::rename(f / "old", f / "moved"); },
         {{"old", "old"}, {"moved", "(none)"}}},
        {"a flushed rename is kept",
         [](const fs::path& f) {
             fs::rename(f / "old", f / "moved");
             FlushFolder(f);
         },
         {{"old", "(none)"}, {"moved", "old"}}},
        {"an unflushed deletion is undone",
         [](const fs::path& f) { fs::remove(f / "old"); },
         {{"old", "old"}}},
        {"a flushed deletion is kept",
         [](const fs::path& f) {
             fs::remove(f / "old");
             FlushFolder(f);
         },
         {{"old", "(none)"}}},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(folder_))
            fs::remove(entry.path());
        Write(folder_, "old", "old", false);
        fileSystem_->MakeAllDurable();
        c.steps(folder_);
        fileSystem_->LosePower();
        for (const auto& [name, expected] : c.after)
            EXPECT_EQ(Contents(folder_ / name), expected) << name;
        // Usable again after the cut.
        Write(folder_, "after", "after", false);
        EXPECT_EQ(Contents(folder_ / "after"), "after");
    }
}

bool SwitchSucceeded(const RunResult& run)
{
    return run.status == 0 && run.output.starts_with("Turned");
}

struct Tally {
    int calls = 0;
    int cuts = 0;
    int violations = 0;
    std::map<std::string, int> leftovers;
};

class PowerLossTest : public PowerLossFolderTest, public ::testing::WithParamInterface<Scenario> {
protected:
    void Prepare()
    {
        scenarioFolder_.Prepare();
        fileSystem_->MakeAllDurable();
    }

    // A run of the switch, cut short on entry to the `nth` call named `call`, or whole when `call`
    // is empty; then the power goes.
    void RunAndCut(const std::string& call, int nth, Tally& tally)
    {
        Prepare();
        const std::string cut = call.empty() ? "after the whole run"
                                             : "on entry to " + call + " #" + std::to_string(nth);
        const std::string inject =
            call.empty() ? "" : call + ":signal=KILL:when=" + std::to_string(nth);
        const RunResult run = RunIn(folder_, scratch_.Path(),
                                    StraceCommand(folder_, trace_, inject, SWITCH_DRIVER_PATH));
        if (call.empty() ? !SwitchSucceeded(run) : !run.killed)
            ADD_FAILURE() << cut << ": the run did not go as planned: " << run.errors;
        fileSystem_->LosePower();
        ++tally.cuts;

        if (const auto broken = scenarioFolder_.InvariantBroken(); !broken.empty()) {
            ++tally.violations;
            ADD_FAILURE() << "power cut " << cut << ": " << broken;
        }
        // A switch that reported success was on disk when it did.
        if (call.empty() && !scenarioFolder_.InTargetState()) {
            ++tally.violations;
            ADD_FAILURE() << "power cut " << cut << ": the finished switch did not survive it";
        }
        for (const auto& temporary : scenarioFolder_.Leftovers())
            ++tally.leftovers[temporary];
        if (const auto problem = scenarioFolder_.FinishByRunningAgain(
                scratch_.Path(), {SWITCH_DRIVER_PATH}, SwitchSucceeded);
            !problem.empty()) {
            ++tally.violations;
            ADD_FAILURE() << "power cut " << cut << ": " << problem;
        }
    }

    // Cuts the power on entry to every call the switch makes on the folder, and after it.
    void CutEverywhere(const std::string& rowPrefix)
    {
        Prepare();
        const RunResult clean =
            RunIn(folder_, scratch_.Path(), StraceCommand(folder_, trace_, "", SWITCH_DRIVER_PATH));
        ASSERT_TRUE(SwitchSucceeded(clean)) << "strace or the switch failed: " << clean.errors;
        ASSERT_TRUE(scenarioFolder_.InTargetState());
        const std::vector<std::string> calls = CallsIn(trace_);
        ASSERT_GT(calls.size(), 10u) << "strace saw too few calls on the folder: " << Slurp(trace_);

        Tally tally;
        tally.calls = static_cast<int>(calls.size());
        std::map<std::string, int> seen;
        for (const std::string& call : calls)
            RunAndCut(call, ++seen[call], tally);
        RunAndCut("", 0, tally);

        AppendToTable(rowPrefix, tally);
        EXPECT_EQ(tally.violations, 0);
    }

    void AppendToTable(const std::string& rowPrefix, const Tally& tally) const
    {
        std::ostringstream row;
        row << rowPrefix << GetParam().what << " | " << tally.calls << " | " << tally.cuts << " | "
            << tally.violations << " | " << LeftoversColumn(tally.leftovers, "cuts");
        EXPECT_TRUE(AppendTableRow(POWER_LOSS_TABLE_PATH, row.str()));
    }

    ScenarioFolder scenarioFolder_{GetParam(), folder_};
    fs::path trace_ = scratch_.Path() / "trace";
};

TEST_P(PowerLossTest, EveryCutKeepsTheLeagueWhole)
{
    CutEverywhere("");
}

INSTANTIATE_TEST_SUITE_P(Runs, PowerLossTest, ::testing::ValuesIn(Scenarios), CaseName());

// On a folder that opens no existing file for writing (as GVfs's FUSE paths do), the league is
// written anew beside itself and renamed over the old one: every cut of that must keep it whole
// too.
class WrittenAnewPowerLossTest : public PowerLossTest {
protected:
    void SetUp() override
    {
        PowerLossTest::SetUp();
        if (!IsSkipped())
            fileSystem_->RefuseWritingInPlace();
    }
};

TEST_P(WrittenAnewPowerLossTest, EveryCutKeepsTheLeagueWhole)
{
    CutEverywhere("league written anew: ");
}

INSTANTIATE_TEST_SUITE_P(Runs, WrittenAnewPowerLossTest, ::testing::ValuesIn(Scenarios),
                         CaseName());

// The Windows switch, run under Wine (which makes FlushFileBuffers an fsync). strace cannot cut it
// at every step, since its Wine server makes the creations, renames and deletions, so the file
// system itself cuts the power on entry to each change, whoever makes it. The names are written
// through, as the program asks of Windows with MOVEFILE_WRITE_THROUGH, which Wine cannot pass on:
// these cuts judge the order of the data's flushes and the names' changes, not the write-through.
class WinePowerLossTest : public PowerLossTest {
protected:
    void SetUp() override
    {
        PowerLossTest::SetUp();
        if (IsSkipped())
            return;
#ifdef WINDOWS_SWITCH_DRIVER_EXE
        command_ = {
            "env",  "WINEPREFIX=" WINE_PREFIX_PATH, "WINEDEBUG=-all", "timeout", "-s", "KILL", "60",
            "wine", WINDOWS_SWITCH_DRIVER_EXE};
        fileSystem_->WriteNamesThrough();
#else
        GTEST_SKIP() << "no Windows switch driver to run under Wine: the build found no mingw-w64 "
                        "or no Wine (scripts/test.sh installs them)";
#endif
    }

    // A run cut on entry to change `nth` of the folder (0: not cut), then the power goes.
    RunResult RunAndLosePower(int nth)
    {
        Prepare();
        fileSystem_->CutPowerAtChange(nth);
        const RunResult run = RunIn(folder_, scratch_.Path(), command_);
        fileSystem_->LosePower();
        return run;
    }

    std::vector<std::string> command_;
};

TEST_P(WinePowerLossTest, EveryCutKeepsTheLeagueWhole)
{
    const RunResult clean = RunAndLosePower(0);
    ASSERT_TRUE(SwitchSucceeded(clean)) << "Wine or the switch failed: " << clean.errors;
    const std::vector<std::string> changes = fileSystem_->Changes();
    ASSERT_FALSE(changes.empty()) << "the switch changed nothing on the file system";

    Tally tally;
    tally.calls = static_cast<int>(changes.size());
    for (int nth = 0; nth <= tally.calls; ++nth) {
        const std::string cut =
            nth == 0 ? "after the whole run"
                     : "on entry to change #" + std::to_string(nth) + " (" + changes[nth - 1] + ")";
        const RunResult run = RunAndLosePower(nth);
        ++tally.cuts;
        if (nth == 0 && !SwitchSucceeded(run))
            ADD_FAILURE() << "the uncut run failed: " << run.errors;
        if (const auto broken = scenarioFolder_.InvariantBroken(); !broken.empty()) {
            ++tally.violations;
            ADD_FAILURE() << "power cut " << cut << ": " << broken;
        }
        // A switch that reported success was on disk when it did, whatever failed after it.
        if (SwitchSucceeded(run) && !scenarioFolder_.InTargetState()) {
            ++tally.violations;
            ADD_FAILURE() << "power cut " << cut << ": the switch said it finished, but did not "
                          << "survive the cut";
        }
        for (const auto& temporary : scenarioFolder_.Leftovers())
            ++tally.leftovers[temporary];
        if (const auto problem =
                scenarioFolder_.FinishByRunningAgain(scratch_.Path(), command_, SwitchSucceeded);
            !problem.empty()) {
            ++tally.violations;
            ADD_FAILURE() << "power cut " << cut << ": " << problem;
        }
    }

    std::ostringstream row;
    row << "Windows, under Wine: " << GetParam().what << " | " << tally.calls << " | " << tally.cuts
        << " | " << tally.violations << " | " << LeftoversColumn(tally.leftovers, "cuts");
    EXPECT_TRUE(AppendTableRow(POWER_LOSS_TABLE_PATH, row.str()));
    EXPECT_EQ(tally.violations, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, WinePowerLossTest, ::testing::ValuesIn(Scenarios), CaseName());

} // namespace
