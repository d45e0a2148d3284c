// Failures that need a second process or another user: denied access, a league held by another
// program, and leagues past 4 GiB.
#include "gtest_support.h"
#include "league/league_folder.h"
#include "league/manager_mode_switch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <utility>

using namespace LeagueFolder;
using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

constexpr ModeBytes SomeMode{0x11, 0x22, 0x33, 0x44, 0x55};

struct Outcome {
    bool threw = false;
    int code = 0;
    std::string description;
};

// Runs `operation` in a child process as an unprivileged user, so that file modes apply even when
// the tests run as root, and reports how it ended.
Outcome RunAsUnprivilegedUser(const std::function<void()>& operation)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0) {
            const gid_t nogroup = 65534;
            const uid_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0)
                ::_exit(3);
        }
        std::string report = "ok";
        try {
            operation();
        } catch (const LeagueError& error) {
            report = std::to_string(error.code().value()) + "\n" + error.what();
        }
        if (::write(pipeFds[1], report.data(), report.size()) < 0)
            ::_exit(4);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char chunk[256];
    for (ssize_t got; (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the unprivileged child failed to run");
    Outcome outcome;
    if (report != "ok") {
        outcome.threw = true;
        const auto newline = report.find('\n');
        outcome.code = std::stoi(report.substr(0, newline));
        outcome.description = report.substr(newline + 1);
    }
    return outcome;
}

struct PermissionCase {
    const char* what;
    fs::perms folder;
    fs::perms league;
    const char* descriptionHas;
};

const PermissionCase PermissionCases[] = {
    {"folder the player cannot write", fs::perms(0555), fs::perms(0666),
     "Could not create \"backup of League.dat\""},
    {"league the player cannot read", fs::perms(0777), fs::perms(0222),
     "Could not open \"League.dat\""},
};

void PrintTo(const PermissionCase& c, std::ostream* out)
{
    *out << c.what;
}

class PermissionTest : public ::testing::TestWithParam<PermissionCase> {
    ScopedLeagueFolder folder_;
};

TEST_P(PermissionTest, DeniedAccessFailsAndChangesNothing)
{
    const Bytes original = MakeLeague(2000, SomeMode);
    WriteFile(LeagueFileName, original);
    fs::permissions(LeagueFileName, GetParam().league);
    fs::permissions(".", GetParam().folder);
    const auto entries = FolderEntries();

    const Outcome outcome =
        RunAsUnprivilegedUser([] { SwitchManagerMode(LeagueState::ManagerModeOn); });

    EXPECT_TRUE(outcome.threw);
    EXPECT_EQ(outcome.code, EACCES);
    EXPECT_NE(outcome.description.find(GetParam().descriptionHas), std::string::npos)
        << outcome.description;
    // Read back with the rights given back: without root, the test could not read them either.
    fs::permissions(".", fs::perms(0777));
    fs::permissions(LeagueFileName, fs::perms(0666));
    EXPECT_EQ(FolderEntries(), entries);
    EXPECT_EQ(ReadFile(LeagueFileName), original);
}

INSTANTIATE_TEST_SUITE_P(Modes, PermissionTest, ::testing::ValuesIn(PermissionCases), CaseName());

using ProcessTest = LeagueFolderTest;

TEST_F(ProcessTest, ReadOnlyLeagueIsRefusedBeforeTheSideFileIsMade)
{
    // The league is opened for writing before the side file is made, so its refusal leaves no side
    // file that would have the next run offer to switch the wrong way.
    const Bytes original = MakeLeague(2000, SomeMode);
    WriteFile(LeagueFileName, original);
    fs::permissions(LeagueFileName, fs::perms(0444));
    fs::permissions(".", fs::perms(0777));

    const Outcome outcome =
        RunAsUnprivilegedUser([] { SwitchManagerMode(LeagueState::ManagerModeOn); });

    EXPECT_EQ(outcome.code, EACCES);
    EXPECT_NE(outcome.description.find("Could not open \"League.dat\" for writing"),
              std::string::npos)
        << outcome.description;
    EXPECT_EQ(ReadFile(LeagueFileName), original);
    EXPECT_FALSE(fs::exists(ModeBytesFileName));
    EXPECT_EQ(DetectLeagueState(), LeagueState::ManagerModeOn);
    EXPECT_EQ(ReadFile(BackupFileName), original);
}

// How another program holds the league open.
enum class Hold {
    Locked,          // read-only, with the same advisory lock this program takes
    ReadOnly,        // read-only, no lock: most Linux programs
    WineNoSharing,   // a Windows program under Wine that shares the file with no one
    WineReadSharing, // a Windows program under Wine that lets others read and write
};

blkcnt_t AllocatedBlocks(const char* name)
{
    struct stat status {};
    if (::stat(name, &status) != 0)
        throw std::runtime_error(std::string("test could not look at ") + name);
    return status.st_blocks;
}

// The Windows helper that holds a file under Wine, and its Wine prefix: built only where the build
// found mingw-w64 and Wine; elsewhere the cases that need them skip.
#ifdef WINDOWS_HOLD_FILE_EXE
constexpr bool HaveWindowsHoldFile = true;
constexpr const char* WindowsHoldFileExe = WINDOWS_HOLD_FILE_EXE;
constexpr const char* WinePrefixPath = WINE_PREFIX_PATH;
#else
constexpr bool HaveWindowsHoldFile = false;
constexpr const char* WindowsHoldFileExe = "";
constexpr const char* WinePrefixPath = "";
#endif

// Holds "League.dat" open from another process for the life of the object, the way `how` says.
class LeagueHolder {
public:
    explicit LeagueHolder(Hold how)
    {
        const bool underWine = how == Hold::WineNoSharing || how == Hold::WineReadSharing;
        marker_ = fs::temp_directory_path() / ("held-" + std::to_string(::getpid()));
        fs::remove(marker_);
        child_ = ::fork();
        if (child_ == 0) {
            if (underWine) {
                // The Windows helper makes the marker once it holds the file, and lets go once the
                // marker is gone; Wine reads "Z:" plus the Linux path as that path.
                const std::string marker = "Z:" + marker_.string();
                ::setenv("WINEPREFIX", WinePrefixPath, 1);
                ::setenv("WINEDEBUG", "-all", 1);
                ::execlp("wine", "wine", WindowsHoldFileExe, LeagueFileName, marker.c_str(),
                         how == Hold::WineNoSharing ? "none" : "read-write", nullptr);
                ::_exit(127);
            }
            const int fd = ::open(LeagueFileName, O_RDONLY);
            if (fd < 0 || (how == Hold::Locked && ::flock(fd, LOCK_EX) != 0))
                ::_exit(3);
            WriteFile(marker_, {});
            while (fs::exists(marker_))
                ::usleep(10'000);
            ::_exit(0);
        }
        // Up to a minute: Wine's first start on a loaded machine is slow.
        for (int waited = 0; !fs::exists(marker_); ++waited) {
            int status = 0;
            if (waited == 6000 || ::waitpid(child_, &status, WNOHANG) == child_) {
                child_ = -1;
                throw std::runtime_error("the holder did not get hold of the league");
            }
            ::usleep(10'000);
        }
    }
    // Lets go of the league and waits for the holder to end. Returns its exit status.
    int Release()
    {
        fs::remove(marker_);
        int status = -1;
        if (child_ > 0 && ::waitpid(std::exchange(child_, -1), &status, 0) > 0)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status;
    }
    ~LeagueHolder() { Release(); }
    LeagueHolder(const LeagueHolder&) = delete;
    LeagueHolder& operator=(const LeagueHolder&) = delete;

private:
    fs::path marker_;
    pid_t child_ = -1;
};

struct HeldCase {
    const char* what;
    Hold hold;
};
void PrintTo(const HeldCase& c, std::ostream* out)
{
    *out << c.what;
}

class HeldLeagueTest : public LeagueFolderTest, public ::testing::WithParamInterface<HeldCase> {};

// Every read and every write of the league refuses a league another process holds, whatever that
// process is, and changes nothing; once it lets go, the switch works.
TEST_P(HeldLeagueTest, IsRefusedUntilLetGo)
{
    const Hold how = GetParam().hold;
    if (!HaveWindowsHoldFile && (how == Hold::WineNoSharing || how == Hold::WineReadSharing))
        GTEST_SKIP() << "no Windows helper to run under Wine: the build found no mingw-w64 or no "
                        "Wine (scripts/test.sh installs them)";
    const Bytes original = MakeLeague(2000, SomeMode);
    WriteFile(LeagueFileName, original);
    const LeagueHeadRead read = ReadLeagueHead();
    LeagueHolder game(how);

    const std::pair<const char*, std::function<void()>> steps[] = {
        {"the switch", [] { SwitchManagerMode(LeagueState::ManagerModeOn); }},
        {"reading the league", [] { ReadLeagueHead(); }},
        {"writing the league", [&] { WriteLeagueHead(LeagueHead{}, read); }},
        {"backing up the league", [] { BackupLeagueOnce(); }},
    };
    for (const auto& [step, run] : steps) {
        try {
            run();
            ADD_FAILURE() << step << " went ahead on a league another program holds";
        } catch (const LeagueError& error) {
            EXPECT_EQ(error.code(), LeagueErrc::FileInUse) << step;
            EXPECT_STREQ(error.what(), "\"League.dat\" is in use by another program. Is the game "
                                       "still running? Close it and try again.")
                << step;
        }
    }
    EXPECT_EQ(FolderEntries(), std::set<std::string>{LeagueFileName});
    EXPECT_EQ(ReadFile(LeagueFileName), original);

    ASSERT_EQ(game.Release(), 0);
    EXPECT_EQ(SwitchManagerMode(LeagueState::ManagerModeOn), SwitchResult::TurnedOff);
    EXPECT_EQ(ReadFile(ModeBytesFileName), Bytes(SomeMode.begin(), SomeMode.end()));
}

const HeldCase HeldCases[] = {
    {"locked", Hold::Locked},
    {"read-only without a lock", Hold::ReadOnly},
    {"under Wine, shared with no one", Hold::WineNoSharing},
    {"under Wine, read and write shared", Hold::WineReadSharing},
};
INSTANTIATE_TEST_SUITE_P(Holders, HeldLeagueTest, ::testing::ValuesIn(HeldCases), CaseName());

// Two copies of the program started on one folder at the same moment, many times over: whatever
// the interleaving, nothing is lost, the folder ends cleanly on or off, and it ends the way a copy
// that reported success left it (or unchanged, when none did).
TEST_F(ProcessTest, TwoCopiesAtOnceLoseNothing)
{
    const Bytes original = MakeLeague(4000, SomeMode);
    Bytes off = original;
    std::fill_n(off.begin() + ModeBytesOffset, ModeBytesCount, 0);
    const std::optional<Bytes> side = Bytes(SomeMode.begin(), SomeMode.end());
    WriteFile(LeagueFileName, original);
    constexpr int TurnedOffStatus = 10;
    constexpr int TurnedOnStatus = 11;
    bool managerModeOn = true;
    int refusals = 0;

    constexpr int MetTheOtherStatus = 12; // refused by the other copy's lock, or its switch
    int met = 0;

    for (int round = 0; round < 40; ++round) {
        // Both copies wait for the pipe to close, then start at once.
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        pid_t copies[2];
        for (pid_t& copy : copies) {
            copy = ::fork();
            if (copy == 0) {
                ::close(start[1]);
                char ignored;
                (void)!::read(start[0], &ignored, 1);
                try {
                    const SwitchResult result = SwitchManagerMode(DetectLeagueState());
                    ::_exit(result == SwitchResult::TurnedOff ? TurnedOffStatus : TurnedOnStatus);
                } catch (const LeagueError& error) {
                    const bool refusedByTheOther = error.code() == LeagueErrc::FolderInUse ||
                                                   error.code() == LeagueErrc::SwitchedMeanwhile;
                    ::_exit(refusedByTheOther ? MetTheOtherStatus : 1);
                }
            }
        }
        ::close(start[0]);
        ::close(start[1]);
        std::set<bool> reportedOn;
        for (const pid_t copy : copies) {
            int status = 0;
            ::waitpid(copy, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            if (WEXITSTATUS(status) == TurnedOffStatus || WEXITSTATUS(status) == TurnedOnStatus)
                reportedOn.insert(WEXITSTATUS(status) == TurnedOnStatus);
            else
                ++refusals;
            met += WEXITSTATUS(status) == MetTheOtherStatus;
        }

        const bool nowOn = ReadFile(LeagueFileName) == original && !ReadFile(ModeBytesFileName);
        const bool nowOff = ReadFile(LeagueFileName) == off && ReadFile(ModeBytesFileName) == side;
        ASSERT_TRUE(nowOn || nowOff) << "round " << round << ": the folder is neither on nor off";
        if (reportedOn.empty())
            EXPECT_EQ(nowOn, managerModeOn) << "round " << round << ": changed with no success";
        else
            EXPECT_TRUE(reportedOn.contains(nowOn)) << "round " << round << ": not as reported";
        ASSERT_EQ(ReadFile(BackupFileName), original);
        managerModeOn = nowOn;
    }
    std::cout << refusals << " of 80 copies were refused, " << met << " by the other copy\n";
    // Otherwise no round ran the two copies at the same time, and the test proved nothing.
    EXPECT_GT(met, 0);
}

// Reads `count` bytes at `offset` of a file too big to read whole.
Bytes ReadAt(const char* name, std::uint64_t offset, std::size_t count)
{
    Bytes bytes(count);
    const int fd = ::open(name, O_RDONLY);
    const ssize_t got = ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
    ::close(fd);
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
}

// A league whose last bytes were never written is as long as the game made it: its backup must be
// too, or a league restored from it would be cut short.
TEST_F(ProcessTest, LeagueEndingInAHoleIsBackedUpToItsFullLength)
{
    const Bytes head = MakeLeague(3000, SomeMode);
    WriteFile(LeagueFileName, head);
    fs::resize_file(LeagueFileName, 3 << 20);
    const Bytes original = *ReadFile(LeagueFileName);

    BackupLeagueOnce();

    EXPECT_EQ(ReadFile(BackupFileName), original);
}

TEST_F(ProcessTest, LeaguePastFourGibibytesIsSwitchedAndBackedUpWhole)
{
    // A sparse file: the offsets are real, the disk space is not, and the backup keeps the holes.
    const std::uint64_t size = (std::uint64_t{4} << 30) + 4096;
    const Bytes head = MakeLeague(LeagueHeadSize, SomeMode);
    const Bytes tail = {0xAB, 0xCD};
    WriteFile(LeagueFileName, head);
    fs::resize_file(LeagueFileName, size);
    {
        const int fd = ::open(LeagueFileName, O_WRONLY);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - 2)), 2);
        ::close(fd);
    }

    SwitchManagerMode(LeagueState::ManagerModeOn);
    EXPECT_EQ(fs::file_size(LeagueFileName), size);
    EXPECT_EQ(fs::file_size(BackupFileName), size);
    // The holes stay holes: the backup takes about the disk the league takes (a few MiB, in
    // 512-byte blocks, where a copy that filled them would take 4 GiB).
    EXPECT_LE(AllocatedBlocks(BackupFileName), AllocatedBlocks(LeagueFileName) + 2048);
    EXPECT_EQ(ReadAt(BackupFileName, 0, LeagueHeadSize), head);
    EXPECT_EQ(ReadAt(BackupFileName, std::uint64_t{1} << 32, 4), Bytes(4, 0));
    EXPECT_EQ(ReadAt(BackupFileName, size - 2, 2), tail);

    SwitchManagerMode(LeagueState::ManagerModeOff);
    EXPECT_EQ(fs::file_size(LeagueFileName), size);
    EXPECT_EQ(ReadAt(LeagueFileName, 0, LeagueHeadSize), head);
    EXPECT_EQ(ReadAt(LeagueFileName, size - 2, 2), tail);
}

} // namespace
