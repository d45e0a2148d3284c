/*
 * Runs a program as a child with posix_spawnp, sends its standard output and error to fresh files
 * in a scratch folder, and gathers its exit and both texts once it ends. The other launchers build
 * on Start and Finish. Two of them stop the child at a chosen moment, one under strace and one
 * with a shell holding a file as its input, and return once that moment is reached, throwing after
 * about five seconds otherwise. StraceCommand builds a trace and CallsIn reads it back.
 * ScenarioFolder lays out one scenario's files and judges the folder after a run: InvariantBroken
 * for what must always hold, InTargetState for a finished switch, and FinishByRunningAgain for
 * recovery by running again.
 */
#include "switch_runs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace TestSupport {
namespace fs = std::filesystem;
using namespace LeagueFolder;

namespace {

// An empty file of a fresh name in `scratch`, for a child's output.
fs::path NewOutputFile(const fs::path& scratch, const char* stream)
{
    std::string name = (scratch / (std::string(stream) + "-XXXXXX")).string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw std::runtime_error("test could not make a file in " + scratch.string());
    ::close(fd);
    // mkstemp replaces the six trailing X characters in place, which is why the name is a mutable
    // string. The file is created empty and kept, because Start's open actions do not create
    // files.
    return name;
}

} // namespace

Started Start(const fs::path& folder, const fs::path& scratch,
              const std::vector<std::string>& command)
{
    // The pid stays -1 until posix_spawnp fills it in.
    Started started{-1, NewOutputFile(scratch, "stdout"), NewOutputFile(scratch, "stderr")};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without O_CREAT these opens need the files made by NewOutputFile, and O_TRUNC empties them
    // in the child.
    posix_spawn_file_actions_addopen(&actions, 1, started.output.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, started.errors.c_str(), O_WRONLY | O_TRUNC, 0);
    // File actions run in the order they were added, so this chdir comes after both opens.
    // Relative output paths therefore resolve from the test's own working directory, while the
    // command itself runs in `folder`.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    // The offscreen platform goes first and any inherited QT_QPA_PLATFORM is dropped, so the child
    // sees that variable once, with this value.
    std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen"};
    for (char** variable = environ; *variable; ++variable)
        if (!std::string_view(*variable).starts_with("QT_QPA_PLATFORM="))
            environment.emplace_back(*variable);
    // argv and envp point into `command` and `environment`, both of which outlive the spawn call.
    std::vector<char*> argv;
    for (const auto& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    // posix_spawnp looks argv[0] up on PATH. A nonzero result means no child started, so there is
    // no pid to wait for.
    const int error =
        ::posix_spawnp(&started.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("test could not start " + command[0]);
    return started;
}

RunResult Finish(const Started& started)
{
    // Blocks until the child ends, so the output files are read only once they are complete.
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    RunResult result;
    result.killed = WIFSIGNALED(status);
    // A child ended by a signal gets killed true and status -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = Slurp(started.output);
    result.errors = Slurp(started.errors);
    // Both files are removed here, so each Started can be finished only once.
    fs::remove(started.output);
    fs::remove(started.errors);
    return result;
}

Started StartWithLeagueWriteHeldBack(const fs::path& folder, const fs::path& scratch,
                                     long delayMicroseconds, const char* program)
{
    // -P limits strace to calls on the league's name, and when=4 delays only the fourth such
    // openat by `delayMicroseconds` at its entry.
    const Started started =
        Start(folder, scratch,
              {"strace", "-qq", "-o", "/dev/null", "-P", LeagueFileName, "-e",
               "inject=openat:delay_enter=" + std::to_string(delayMicroseconds) + ":when=4", "--",
               program});
    // The switch places the backup right before it opens the league for writing.
    for (int waited = 0; !fs::exists(folder / BackupFileName) && waited < 500; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // After 500 polls of 10 ms, about five seconds, with no backup, the failure carries the
    // child's standard error.
    if (!fs::exists(folder / BackupFileName))
        throw std::runtime_error("the switch never reached its league write: " +
                                 Slurp(started.errors));
    return started;
}

Started StartHolding(const fs::path& folder, const fs::path& scratch, const char* name)
{
    // The shell opens `name` in `folder` as its standard input, then exec turns that same process
    // into sleep. The spawned pid is therefore the one holding the file, for up to 60 seconds.
    const Started started =
        Start(folder, scratch, {"sh", "-c", std::string("exec sleep 60 < '") + name + "'"});
    // The child's descriptor 0, seen as a link in /proc, names the file once the redirection is
    // done.
    const fs::path held = fs::path("/proc") / std::to_string(started.pid) / "fd" / "0";
    for (int waited = 0; waited < 500; ++waited) {
        std::error_code notYet;
        // Until the redirection is done, the link names something else or cannot be read. The
        // error_code form then yields an empty path instead of throwing, and polling goes on.
        if (fs::read_symlink(held, notYet).filename() == name)
            return started;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error(std::string("no process came to hold ") + name);
}

RunResult RunIn(const fs::path& folder, const fs::path& scratch,
                const std::vector<std::string>& command)
{
    return Finish(Start(folder, scratch, command));
}

std::vector<std::string> StraceCommand(const fs::path& folder, const fs::path& trace,
                                       const std::string& inject, const char* program)
{
    // -f follows child processes, -y shows the path behind each descriptor, and only file and
    // descriptor calls are traced.
    std::vector<std::string> command = {
        "strace", "-f", "-qq", "-y", "-e", "trace=%file,%desc", "-o", trace.string()};
    std::vector<std::string> names = {LeagueFileName, ModeBytesFileName, BackupFileName};
    names.insert(names.end(), std::begin(TemporaryNames), std::end(TemporaryNames));
    // Each name is watched both as it stands and under the folder, so a call that spells the path
    // either way is caught.
    for (const std::string& name : names)
        command.insert(command.end(), {"-P", name, "-P", (folder / name).string()});
    command.insert(command.end(), {"-P", folder.string()});
    // An empty `inject` adds no injection, and the trace only records.
    if (!inject.empty())
        command.insert(command.end(), {"-e", "inject=" + inject});
    command.insert(command.end(), {"--", program});
    return command;
}

std::vector<std::string> CallsIn(const fs::path& trace)
{
    std::vector<std::string> calls;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        // With -f each line starts with the process id.
        line.erase(0, line.find_first_not_of("0123456789 "));
        const auto paren = line.find('(');
        // Lines starting "+++" or "---" are strace's notes of exits and signals, not calls.
        if (line.empty() || line.starts_with("+++") || line.starts_with("---") ||
            paren == std::string::npos)
            continue;
        calls.push_back(line.substr(0, paren));
    }
    return calls;
}

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    // Reads the whole file as text; a file that cannot be opened gives an empty string.
    text << in.rdbuf();
    return text.str();
}

std::string LeftoversColumn(const std::map<std::string, int>& leftovers, const char* runs)
{
    if (leftovers.empty())
        return "none";
    std::string column;
    // Entries come out in the map's key order. For example, {"League.dat.partial": 2} with runs
    // "runs" gives "\"League.dat.partial\" after 2 runs; ", keeping the trailing separator.
    for (const auto& [name, count] : leftovers)
        column += "\"" + name + "\" after " + std::to_string(count) + " " + runs + "; ";
    return column;
}

bool AppendTableRow(const char* path, const std::string& row)
{
    // O_APPEND puts each write at the end of the file as it happens, and O_CREAT makes the table
    // with its first row.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string line = row + "\n";
    // A short write counts as a failure, just as an error does.
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return written;
}

// A switch off starts from a league holding Mode, and a switch on starts from a zeroed league with
// Mode kept in the side file. The older backup is 2200 bytes, so it cannot be mistaken for a copy
// of the 3000-byte league.
ScenarioFolder::ScenarioFolder(const Scenario& scenario, fs::path folder)
    : scenario_(scenario), folder_(std::move(folder)),
      original_(MakeLeague(3000, scenario.switchOff ? Mode : ZeroMode)),
      olderBackup_(MakeLeague(2200, Mode))
{
}

void ScenarioFolder::Prepare() const
{
    // Every entry goes, subfolders included, so leftovers from an earlier run cannot count.
    for (const auto& entry : fs::directory_iterator(folder_))
        fs::remove_all(entry.path());
    WriteFile(folder_ / LeagueFileName, original_);
    if (scenario_.backupPresent)
        WriteFile(folder_ / BackupFileName, olderBackup_);
    if (!scenario_.switchOff)
        WriteFile(folder_ / ModeBytesFileName, Bytes(Mode.begin(), Mode.end()));
}

bool ScenarioFolder::LeagueMode(const ModeBytes& mode) const
{
    const auto league = ReadFile(folder_ / LeagueFileName);
    // A league too short to reach the end of the mode bytes makes ModeBytesOf throw.
    return league && ModeBytesOf(*league) == mode;
}

bool ScenarioFolder::SideFileHoldsMode() const
{
    // A missing side file gives nullopt, which never equals the bytes.
    return ReadFile(folder_ / ModeBytesFileName) == Bytes(Mode.begin(), Mode.end());
}

bool ScenarioFolder::InTargetState() const
{
    // Off is finished when the league's mode bytes are zero and the side file holds Mode. On is
    // finished when the league holds Mode again and the side file is gone.
    if (scenario_.switchOff)
        return LeagueMode(ZeroMode) && SideFileHoldsMode();
    return LeagueMode(Mode) && !fs::exists(folder_ / ModeBytesFileName);
}

std::string ScenarioFolder::InvariantBroken() const
{
    const auto league = ReadFile(folder_ / LeagueFileName);
    if (!league || league->size() != original_.size())
        return "League.dat lost or resized";
    Bytes outside = *league;
    Bytes expectedOutside = original_;
    // Zeroing the mode range in both copies compares every other byte, whichever mode each copy
    // holds.
    std::fill_n(outside.begin() + ModeBytesOffset, ModeBytesCount, 0);
    std::fill_n(expectedOutside.begin() + ModeBytesOffset, ModeBytesCount, 0);
    if (outside != expectedOutside)
        return "League.dat changed outside the mode bytes";
    const bool sideExists = fs::exists(folder_ / ModeBytesFileName);
    if (sideExists && !SideFileHoldsMode())
        return "MM_Temp.dat is not a whole copy of the mode bytes";
    // The mode survives either in the league or, with the league zeroed, in a side file already
    // checked whole above.
    if (!LeagueMode(Mode) && !(LeagueMode(ZeroMode) && sideExists))
        return "the mode bytes are lost";
    const auto backup = ReadFile(folder_ / BackupFileName);
    // With a backup at the start, it must still be exactly the older one, and a missing backup
    // counts as broken. Without one at the start, having none is fine, but a new one must equal
    // the original league.
    if (scenario_.backupPresent ? backup != olderBackup_ : backup && backup != original_)
        return "backup of League.dat is not whole";
    // Checks run in order and the first broken rule is returned; an empty string means all of them
    // hold.
    return {};
}

std::vector<std::string> ScenarioFolder::Leftovers() const
{
    std::vector<std::string> found;
    for (const char* temporary : TemporaryNames)
        if (fs::exists(folder_ / temporary))
            found.emplace_back(temporary);
    return found;
}

std::string ScenarioFolder::FinishByRunningAgain(const fs::path& scratch,
                                                 const std::vector<std::string>& command,
                                                 bool (*claimedSuccess)(const RunResult&)) const
{
    // At most three runs, stopping as soon as the target state holds, so a folder that is already
    // finished runs nothing.
    for (int attempt = 0; attempt < 3 && !InTargetState(); ++attempt) {
        const RunResult again = RunIn(folder_, scratch, command);
        // The caller's `claimedSuccess` judges each run's result, and the first run it rejects
        // ends the attempt with that run's standard error.
        if (!claimedSuccess(again))
            return "a clean run afterwards failed: " + again.errors;
    }
    if (!InTargetState())
        return "clean runs did not finish the switch";
    if (auto broken = InvariantBroken(); !broken.empty())
        return "after clean runs: " + broken;
    return {};
}

} // namespace TestSupport
