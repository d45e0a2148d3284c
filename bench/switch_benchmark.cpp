// Google Benchmark of the league layer: a switch off and on again with the backup already taken
// (what every run after the first costs), and the first backup of leagues of several sizes.
#include "league/league_folder.h"
#include "league/manager_mode_switch.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
