// Google Benchmark of the league layer: a switch off and on again with the backup already taken
// (what every run after the first costs), the same among a few hundred other processes, which the
// check for another program holding the league looks through, that check alone, and the first
// backup of leagues of several sizes.
#include "league/file_users.h"
#include "league/league_folder.h"
#include "league/manager_mode_switch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace LeagueFolder;

namespace {

// A fresh folder, the working directory while the benchmark runs.
class BenchFolder {
public:
    BenchFolder() : previous_(fs::current_path())
    {
        std::string pattern = (fs::temp_directory_path() / "league-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
        fs::current_path(path_);
    }
    ~BenchFolder()
    {
        fs::current_path(previous_);
        fs::remove_all(path_);
    }

private:
    fs::path previous_;
    fs::path path_;
};

void WriteLeague(std::size_t size)
{
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 131 + 7);
    std::ofstream(LeagueFileName, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(size));
}

void SwitchOffAndOn(benchmark::State& state)
{
    const BenchFolder folder;
    WriteLeague(static_cast<std::size_t>(state.range(0)));
    BackupLeagueOnce();
    for (auto _ : state) {
        SwitchManagerMode(LeagueState::ManagerModeOn);
        SwitchManagerMode(LeagueState::ManagerModeOff);
    }
}
BENCHMARK(SwitchOffAndOn)->Arg(1500)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

// `count` idle processes, each holding DescriptorsEach files open (a desktop program holds tens),
// for the life of the object.
class OtherProcesses {
public:
    static constexpr int DescriptorsEach = 32;
    explicit OtherProcesses(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                for (int d = 0; d < DescriptorsEach; ++d)
                    ::open("/dev/null", O_RDONLY);
                ::pause();
                ::_exit(0);
            }
            if (child > 0)
                children_.push_back(child);
        }
    }
    ~OtherProcesses()
    {
        for (const pid_t child : children_)
            ::kill(child, SIGKILL);
        for (const pid_t child : children_)
            ::waitpid(child, nullptr, 0);
    }

private:
    std::vector<pid_t> children_;
};

// What every read and every write of the league adds: a look through the open files of every
// process on the machine, with `range(0)` processes started on top of those already running.
void InUseCheck(benchmark::State& state)
{
    const BenchFolder folder;
    WriteLeague(1500);
    const OtherProcesses others(static_cast<int>(state.range(0)));
    const int league = ::open(LeagueFileName, O_RDONLY);
    for (auto _ : state)
        benchmark::DoNotOptimize(Platform::IsOpenInAnotherProcess(league));
    ::close(league);
    state.counters["processes"] = static_cast<double>(
        std::count_if(fs::directory_iterator("/proc"), fs::directory_iterator(),
                      [](const fs::directory_entry& entry) {
                          return std::isdigit(entry.path().filename().c_str()[0]);
                      }));
}
BENCHMARK(InUseCheck)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond);

// A switch off and on again (five such checks) among 300 more processes.
void SwitchOffAndOnAmongProcesses(benchmark::State& state)
{
    const BenchFolder folder;
    WriteLeague(1500);
    BackupLeagueOnce();
    const OtherProcesses others(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        SwitchManagerMode(LeagueState::ManagerModeOn);
        SwitchManagerMode(LeagueState::ManagerModeOff);
    }
}
BENCHMARK(SwitchOffAndOnAmongProcesses)->Arg(300)->Unit(benchmark::kMillisecond);

void FirstBackup(benchmark::State& state)
{
    const BenchFolder folder;
    WriteLeague(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        BackupLeagueOnce();
        state.PauseTiming();
        fs::remove(BackupFileName);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FirstBackup)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
