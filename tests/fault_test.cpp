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
#include "league/league_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using namespace LeagueFolder;
using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

constexpr ModeBytes Mode{0x4D, 0x01, 0x00, 0xFF, 0x7E};
constexpr ModeBytes ZeroMode{};
const char* const TemporaryNames[] = {"MM_Temp.dat.partial", "backup of League.dat.partial"};

struct Scenario {
    const char* what;
    bool switchOff; // the player asked for manager mode off; otherwise on
    bool backupPresent;
};

const Scenario Scenarios[] = {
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

void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.what;
}
void PrintTo(const Driver& driver, std::ostream* out)
{
    *out << driver.what;
}

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A command started in `folder`, its output captured in files of `scratch` named after its process.
struct Started {
    pid_t pid;
    fs::path scratch;
};

fs::path OutputFile(const fs::path& scratch, pid_t pid, const char* stream)
{
    return scratch / (stream + std::to_string(pid));
}

Started Start(const fs::path& folder, const fs::path& scratch,
              const std::vector<std::string>& command)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int outFd = ::open(OutputFile(scratch, ::getpid(), "stdout").c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = ::open(OutputFile(scratch, ::getpid(), "stderr").c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0 ||
            ::chdir(folder.c_str()) != 0 || ::setenv("QT_QPA_PLATFORM", "offscreen", 1) != 0)
            ::_exit(127);
        std::vector<char*> argv;
        for (const auto& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return {pid, scratch};
}

RunResult Finish(const Started& started)
{
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    RunResult result;
    result.killed = WIFSIGNALED(status);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (auto [stream, text] : {std::pair{"stdout", &result.output}, {"stderr", &result.errors}}) {
        const fs::path file = OutputFile(started.scratch, started.pid, stream);
        *text = Slurp(file);
        fs::remove(file);
    }
    return result;
}

RunResult RunIn(const fs::path& folder, const fs::path& scratch,
                const std::vector<std::string>& command)
{
    return Finish(Start(folder, scratch, command));
}

// strace watching only the folder's own files, their temporaries and the folder itself.
std::vector<std::string> StraceCommand(const fs::path& folder, const fs::path& trace,
                                       const std::string& inject, const char* program)
{
    std::vector<std::string> command = {
        "strace", "-f", "-qq", "-y", "-e", "trace=%file,%desc", "-o", trace.string()};
    for (const std::string name : {LeagueFileName, ModeBytesFileName, BackupFileName,
                                   TemporaryNames[0], TemporaryNames[1]}) {
        command.insert(command.end(), {"-P", name, "-P", (folder / name).string()});
    }
    command.insert(command.end(), {"-P", folder.string()});
    if (!inject.empty())
        command.insert(command.end(), {"-e", "inject=" + inject});
    command.insert(command.end(), {"--", program});
    return command;
}

// The system calls of a traced run, in order, by name.
std::vector<std::string> CallsIn(const fs::path& trace)
{
    std::vector<std::string> calls;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        // With -f each line starts with the process id.
        line.erase(0, line.find_first_not_of("0123456789 "));
        const auto paren = line.find('(');
        if (line.empty() || line.starts_with("+++") || line.starts_with("---") ||
            paren == std::string::npos)
            continue;
        calls.push_back(line.substr(0, paren));
    }
    return calls;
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
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        WriteFile(folder_ / LeagueFileName, original_);
        if (scenario().backupPresent)
            WriteFile(folder_ / BackupFileName, olderBackup_);
        if (!scenario().switchOff)
            WriteFile(folder_ / ModeBytesFileName, Bytes(Mode.begin(), Mode.end()));
    }

    bool LeagueMode(const ModeBytes& mode) const
    {
        const auto league = ReadFile(folder_ / LeagueFileName);
        return league && ModeBytesOf(*league) == mode;
    }

    bool SideFileHoldsMode() const
    {
        return ReadFile(folder_ / ModeBytesFileName) == Bytes(Mode.begin(), Mode.end());
    }

    bool InTargetState() const
    {
        if (scenario().switchOff)
            return LeagueMode(ZeroMode) && SideFileHoldsMode();
        return LeagueMode(Mode) && !fs::exists(folder_ / ModeBytesFileName);
    }

    // What must hold after any run, finished or not; empty when all does.
    std::string InvariantBroken() const
    {
        const auto league = ReadFile(folder_ / LeagueFileName);
        if (!league || league->size() != original_.size())
            return "League.dat lost or resized";
        Bytes outside = *league;
        Bytes expectedOutside = original_;
        std::fill_n(outside.begin() + ModeBytesOffset, ModeBytesCount, 0);
        std::fill_n(expectedOutside.begin() + ModeBytesOffset, ModeBytesCount, 0);
        if (outside != expectedOutside)
            return "League.dat changed outside the mode bytes";
        const bool sideExists = fs::exists(folder_ / ModeBytesFileName);
        if (sideExists && !SideFileHoldsMode())
            return "MM_Temp.dat is not a whole copy of the mode bytes";
        if (!LeagueMode(Mode) && !(LeagueMode(ZeroMode) && sideExists))
            return "the mode bytes are lost";
        const auto backup = ReadFile(folder_ / BackupFileName);
        if (scenario().backupPresent ? backup != olderBackup_ : backup && backup != original_)
            return "backup of League.dat is not whole";
        return {};
    }

    void Check(const std::string& fault, const RunResult& run, Tally& tally)
    {
        if (const auto broken = InvariantBroken(); !broken.empty()) {
            ++tally.violations;
            ADD_FAILURE() << fault << ": " << broken;
        }
        const bool claimed = !run.killed && driver().claimedSuccess(run);
        if (claimed && (!InTargetState() || driver().reportedFailure(run))) {
            ++tally.falseSuccesses;
            ADD_FAILURE() << fault << ": reported success without finishing";
        }
        if (!claimed && !run.killed && !driver().reportedFailure(run))
            ADD_FAILURE() << fault << ": failed without saying why: " << run.output << run.errors;
        for (const char* temporary : TemporaryNames)
            if (fs::exists(folder_ / temporary))
                ++tally.leftovers[temporary];

        // The player runs the program again until the folder is the way they asked.
        for (int attempt = 0; attempt < 3 && !InTargetState(); ++attempt) {
            const RunResult again = RunIn(folder_, scratch_.Path(), {driver().path});
            if (!driver().claimedSuccess(again)) {
                ++tally.violations;
                ADD_FAILURE() << fault << ": a clean run afterwards failed: " << again.errors;
                return;
            }
        }
        if (!InTargetState() || !InvariantBroken().empty()) {
            ++tally.violations;
            ADD_FAILURE() << fault << ": clean runs did not finish the switch";
        }
    }

    void AppendToTable(const Tally& tally) const
    {
        std::ostringstream row;
        row << driver().what << " | " << scenario().what << " | " << tally.calls << " | "
            << tally.faults << " | " << tally.kills << " | " << tally.violations << " | "
            << tally.falseSuccesses << " | ";
        if (tally.leftovers.empty())
            row << "none";
        for (const auto& [name, count] : tally.leftovers)
            row << "\"" << name << "\" after " << count << " runs; ";
        row << "\n";
        // One write per row, so that suites running side by side do not mix their rows.
        const int fd = ::open(FAULT_TABLE_PATH, O_WRONLY | O_CREAT | O_APPEND, 0644);
        const std::string text = row.str();
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }

    ScopedLeagueFolder scratch_;
    fs::path folder_ = scratch_.Path() / "league folder";
    const Bytes original_ = MakeLeague(3000, std::get<1>(GetParam()).switchOff ? Mode : ZeroMode);
    const Bytes olderBackup_ = MakeLeague(2200, Mode);
};

TEST_P(FaultTest, EveryFailedOrKilledStepKeepsTheLeagueWhole)
{
    Prepare();
    const fs::path trace = scratch_.Path() / "trace";
    const RunResult clean =
        RunIn(folder_, scratch_.Path(), StraceCommand(folder_, trace, "", driver().path));
    ASSERT_TRUE(driver().claimedSuccess(clean)) << "strace or the switch failed: " << clean.errors;
    ASSERT_TRUE(InTargetState());
    const std::vector<std::string> calls = CallsIn(trace);
    ASSERT_GT(calls.size(), 10u) << "strace saw too few calls on the folder: " << Slurp(trace);

    Tally tally;
    tally.calls = static_cast<int>(calls.size());
    std::map<std::string, int> seen;
    for (const std::string& call : calls) {
        for (const auto& injection : InjectionsFor(call, ++seen[call])) {
            Prepare();
            const RunResult run = RunIn(folder_, scratch_.Path(),
                                        StraceCommand(folder_, trace, injection, driver().path));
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

// A second copy started while the first is between writing the side file and writing the league.
// Were their steps to interleave, the second would switch manager mode back on and delete the side
// file, and the first would then clear the bytes in the league: both would report success, and the
// bytes would be gone. strace holds back the first copy's opening of the league for writing (its
// third open of it) to open that window.
TEST(SecondCopyTest, IsRefusedWhileAFirstCopySwitches)
{
    const ScopedLeagueFolder scratch;
    const fs::path folder = scratch.Path() / "league folder";
    fs::create_directory(folder);
    const Bytes original = MakeLeague(3000, Mode);
    WriteFile(folder / LeagueFileName, original);

    const Started first =
        Start(folder, scratch.Path(),
              {"strace", "-qq", "-o", "/dev/null", "-P", LeagueFileName, "-e",
               "inject=openat:delay_enter=3000000:when=3", "--", SWITCH_DRIVER_PATH});
    // The first copy reaches its held-back league write when the side file appears.
    for (int waited = 0; !fs::exists(folder / ModeBytesFileName) && waited < 500; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(folder / ModeBytesFileName));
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

} // namespace
