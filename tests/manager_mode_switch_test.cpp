// The switch and the file operations under it, on real files in a fresh folder per test.
#include "gtest_support.h"
#include "league/league_folder.h"
#include "league/manager_mode_switch.h"
#include "league/paced_size.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>
#include <vector>

using namespace LeagueFolder;
using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

// Five mode bytes that all differ from each other, so any byte restored to the wrong place, or
// left zeroed, shows up in the byte-for-byte comparisons below.
constexpr ModeBytes SomeMode{0x01, 0x80, 0x00, 0xFF, 0x2A};
// All-zero mode bytes, the same value that switching off writes into the league, so a league made
// with them looks like one whose mode has already been cleared.
constexpr ModeBytes ZeroMode{};

// ---- Detection -------------------------------------------------------------------------------

struct DetectionCase {
    const char* what;
    // Builds the folder's contents before detection runs. A plain function pointer lets each case
    // be a captureless lambda or a named function such as MakeLeagueFile.
    void (*prepare)();
    LeagueState expected;
};

// A league file of 2000 bytes with SomeMode in its mode bytes, and no side file. This is the
// layout a folder has when manager mode is on.
void MakeLeagueFile()
{
    WriteFile(LeagueFileName, MakeLeague(2000, SomeMode));
}

// Detection counts only regular files. A directory under either name is treated as absent, and a
// side file without a league still leaves the league missing. An empty side file still means off
// here, although the refusal cases show that switching on with it fails as damaged.
const DetectionCase DetectionCases[] = {
    {"empty folder", [] {}, LeagueState::LeagueMissing},
    {"only the side file",
     [] {
         WriteFile(ModeBytesFileName, {1, 2, 3, 4, 5});
     },
     LeagueState::LeagueMissing},
    {"a directory named League.dat",
     [] {
         fs::create_directory(LeagueFileName);
         WriteFile(ModeBytesFileName, {1, 2, 3, 4, 5});
     },
     LeagueState::LeagueMissing},
    {"league alone", MakeLeagueFile, LeagueState::ManagerModeOn},
    {"league and a side file",
     [] {
         MakeLeagueFile();
         WriteFile(ModeBytesFileName, {1, 2, 3, 4, 5});
     },
     LeagueState::ManagerModeOff},
    {"league and an empty side file",
     [] {
         MakeLeagueFile();
         WriteFile(ModeBytesFileName, {});
     },
     LeagueState::ManagerModeOff},
    {"league and a directory named MM_Temp.dat",
     [] {
         MakeLeagueFile();
         fs::create_directory(ModeBytesFileName);
     },
     LeagueState::ManagerModeOn},
};

// Gives each case its readable name in test output instead of a byte dump of the struct.
void PrintTo(const DetectionCase& c, std::ostream* out)
{
    *out << c.what;
}

class DetectionTest : public ::testing::TestWithParam<DetectionCase> {
    // Built with each fixture, so every parameter runs against its own fresh folder and no case
    // sees another case's files.
    ScopedLeagueFolder folder_;
};

TEST_P(DetectionTest, FindsTheStateFromWhichFilesArePresent)
{
    GetParam().prepare();
    // Taken before detection so the test can show that detecting only looks and never creates,
    // removes or renames anything.
    const auto before = FolderEntries();
    EXPECT_EQ(DetectLeagueState(), GetParam().expected);
    EXPECT_EQ(FolderEntries(), before);
}

// CaseName() supplies the test-name suffix for each entry of DetectionCases.
INSTANTIATE_TEST_SUITE_P(Folders, DetectionTest, ::testing::ValuesIn(DetectionCases), CaseName());

// ---- Both switches, byte for byte --------------------------------------------------------------

struct RoundTripCase {
    // The chosen sizes cover the exact minimum head, one byte past it, and a league of more than 3
    // MiB.
    std::size_t leagueSize;
    ModeBytes mode;
};

void PrintTo(const RoundTripCase& c, std::ostream* out)
{
    *out << c.leagueSize << " bytes, mode bytes " << ::testing::PrintToString(c.mode);
}

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {
    ScopedLeagueFolder folder_;
};

TEST_P(RoundTripTest, SwitchesOffAndOnKeepingEveryOtherByte)
{
    // The league is built with the case's mode bytes already in place, so the first detection must
    // report manager mode on.
    const Bytes original = MakeLeague(GetParam().leagueSize, GetParam().mode);
    WriteFile(LeagueFileName, original);

    ASSERT_EQ(DetectLeagueState(), LeagueState::ManagerModeOn);
    // SwitchManagerMode takes the state the caller believes the folder is in and returns which way
    // it switched.
    EXPECT_EQ(SwitchManagerMode(LeagueState::ManagerModeOn), SwitchResult::TurnedOff);

    Bytes expectedOff = original;
    // Switching off zeroes exactly ModeBytesCount bytes starting at ModeBytesOffset and must leave
    // every other byte of the league unchanged.
    std::fill_n(expectedOff.begin() + ModeBytesOffset, ModeBytesCount, 0);
    EXPECT_EQ(ReadFile(LeagueFileName), expectedOff);
    // The side file holds the five removed bytes and nothing else, in league order.
    EXPECT_EQ(ReadFile(ModeBytesFileName), Bytes(GetParam().mode.begin(), GetParam().mode.end()));
    // The first switch also takes a backup, and it is a copy of the league as it was before the
    // mode bytes were cleared.
    EXPECT_EQ(ReadFile(BackupFileName), original);

    // The side file written by switching off is what makes the next detection report manager mode
    // off.
    ASSERT_EQ(DetectLeagueState(), LeagueState::ManagerModeOff);
    EXPECT_EQ(SwitchManagerMode(LeagueState::ManagerModeOff), SwitchResult::TurnedOn);

    EXPECT_EQ(ReadFile(LeagueFileName), original);
    EXPECT_EQ(ReadFile(BackupFileName), original);
    // After switching back on, the side file is gone and no temporary is left behind, so only the
    // league and its backup remain.
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{LeagueFileName, BackupFileName}));
}

// The last case uses ZeroMode to show that a league whose mode bytes were already all zero still
// round-trips. The side file then holds five zero bytes, and switching on writes zeros back.
INSTANTIATE_TEST_SUITE_P(Leagues, RoundTripTest,
                         ::testing::Values(RoundTripCase{LeagueHeadSize, SomeMode},
                                           RoundTripCase{LeagueHeadSize + 1, SomeMode},
                                           RoundTripCase{3 * 1024 * 1024 + 7, SomeMode},
                                           RoundTripCase{4000, ZeroMode}));

using SwitchTest = LeagueFolderTest;

// Switching on writes only the five saved bytes into the league as it now stands; it does not
// restore the backup over it.
TEST_F(SwitchTest, SwitchOnRestoresTheSavedBytesIntoAHeadTheGameChanged)
{
    // Between the runs the game rewrote other parts of the head; those edits must survive.
    Bytes edited = MakeLeague(1800, ZeroMode);
    // The three edits sit at offset 0 and at offsets 1499 and 1700, past the mode bytes. The
    // expected result keeps all three alongside the restored mode.
    edited[0] = 0x55;
    edited[1499] = 0x66;
    edited[1700] = 0x77;
    WriteFile(LeagueFileName, edited);
    WriteFile(ModeBytesFileName, Bytes(SomeMode.begin(), SomeMode.end()));

    EXPECT_EQ(SwitchManagerMode(LeagueState::ManagerModeOff), SwitchResult::TurnedOn);

    Bytes expected = edited;
    std::copy(SomeMode.begin(), SomeMode.end(), expected.begin() + ModeBytesOffset);
    EXPECT_EQ(ReadFile(LeagueFileName), expected);
    // No backup stood before this switch, so switching on takes one. It copies the edited league
    // before the saved bytes are written into it.
    EXPECT_EQ(ReadFile(BackupFileName), edited);
    EXPECT_FALSE(fs::exists(ModeBytesFileName));
}

// A side file of six bytes is accepted, and only its first five are used. A side file of four
// bytes is refused as damaged; see the refusal cases.
TEST_F(SwitchTest, SwitchOnUsesTheFirstFiveBytesOfALongerSideFile)
{
    WriteFile(LeagueFileName, MakeLeague(1500, ZeroMode));
    WriteFile(ModeBytesFileName, {1, 2, 3, 4, 5, 6});
    // The result is not checked here; the expectations below look only at the league's mode bytes
    // and at whether the side file remains.
    SwitchManagerMode(LeagueState::ManagerModeOff);
    EXPECT_EQ(ModeBytesOf(*ReadFile(LeagueFileName)), (ModeBytes{1, 2, 3, 4, 5}));
    EXPECT_FALSE(fs::exists(ModeBytesFileName));
}

// ---- The one-time backup -----------------------------------------------------------------------

TEST_F(SwitchTest, BackupIsTakenOnceAndNeverRefreshed)
{
    // Four switches in turn, off, on, off, on, with a backup present or absent at different
    // points, show when a backup is taken.
    const Bytes original = MakeLeague(2500, SomeMode);
    WriteFile(LeagueFileName, original);
    WriteFile(BackupFileName, {}); // the player's own, even an empty one, is kept

    SwitchManagerMode(LeagueState::ManagerModeOn);
    SwitchManagerMode(LeagueState::ManagerModeOff);
    // The empty file the player left under the backup's name is kept through a full round trip. An
    // existing backup is never replaced, whatever it holds.
    EXPECT_EQ(ReadFile(BackupFileName), Bytes{});

    // With the backup removed, the next switch off finds none and takes a new one from the league
    // as it then stands.
    fs::remove(BackupFileName);
    SwitchManagerMode(LeagueState::ManagerModeOn);
    EXPECT_EQ(ReadFile(BackupFileName), original);

    SwitchManagerMode(LeagueState::ManagerModeOff);
    SwitchManagerMode(LeagueState::ManagerModeOn);
    // The backup taken above stays as it was through a further round trip. Because the switches
    // restore the league exactly, this alone does not show whether a refresh happened, only that
    // the backup's bytes still match.
    EXPECT_EQ(ReadFile(BackupFileName), original);
}

// A partial copy left under the backup's temporary name must not block a new backup or survive it.
TEST_F(SwitchTest, BackupReplacesALeftoverOfACrashedCopy)
{
    const Bytes original = MakeLeague(2000, SomeMode);
    WriteFile(LeagueFileName, original);
    // The bytes 9, 9, 9 differ from any league, so finding them afterwards would show the leftover
    // was kept or renamed into place.
    WriteFile("backup of League.dat.partial", {9, 9, 9});

    BackupLeagueOnce();

    EXPECT_EQ(ReadFile(BackupFileName), original);
    // Only the league and the finished backup remain; the leftover temporary has been removed
    // rather than left beside the backup.
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{LeagueFileName, BackupFileName}));
}

// A power cut between the link and the unlink that place the backup leaves its temporary as a
// second name of it, which no later backup would replace: every finished switch removes leftovers,
// both ways.
TEST_F(SwitchTest, FinishedSwitchRemovesALeftoverBesideTheBackup)
{
    const Bytes original = MakeLeague(2000, SomeMode);
    WriteFile(LeagueFileName, original);
    WriteFile(BackupFileName, original);
    // The loop runs once in each direction, and the second pass relies on the first having
    // switched the folder off.
    for (const LeagueState state : {LeagueState::ManagerModeOn, LeagueState::ManagerModeOff}) {
        // The hard link makes the temporary a second name for the backup's own data. Removing it
        // must drop only that name, which the check on the backup's contents confirms.
        fs::create_hard_link(BackupFileName, "backup of League.dat.partial");
        WriteFile("MM_Temp.dat.partial", {9, 9});

        SwitchManagerMode(state);

        EXPECT_EQ(ReadFile(BackupFileName), original);
        EXPECT_FALSE(fs::exists("backup of League.dat.partial"));
        EXPECT_FALSE(fs::exists("MM_Temp.dat.partial"));
    }
}

// The window shows how far a long first backup has got: it hears of every few MiB copied, up to the
// whole league, and of nothing when no copy is made.
TEST_F(SwitchTest, FirstBackupReportsItsProgressUpToTheWhole)
{
    // 10 MiB plus 7 bytes, that is 10,485,767 bytes. This is large enough for several progress
    // notes, and the odd tail means the last note must count a partial final piece.
    const std::uint64_t size = (10u << 20) + 7;
    WriteFile(LeagueFileName, MakeLeague(size, SomeMode));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> heard;
    // Records every note as a pair of bytes copied so far and the total size.
    const SwitchProgress note = [&](std::uint64_t copied, std::uint64_t total) {
        heard.emplace_back(copied, total);
    };

    SwitchManagerMode(LeagueState::ManagerModeOn, note);

    // At least three notes arrive. Every note carries the league's full size as its total, and the
    // copied counts never decrease.
    ASSERT_GE(heard.size(), 3u);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].second, size);
        if (i > 0) {
            EXPECT_GE(heard[i].first, heard[i - 1].first);
        }
    }
    // The final note reports the whole league copied, including the odd 7-byte tail.
    EXPECT_EQ(heard.back().first, size);
    heard.clear();
    // Switching back on takes no backup, because one now exists, so no progress is reported at
    // all.
    SwitchManagerMode(LeagueState::ManagerModeOff, note);
    EXPECT_TRUE(heard.empty());
}

TEST_F(SwitchTest, BackupIsAsPrivateAsTheLeague)
{
    if (OnWindows)
        GTEST_SKIP() << "Windows files have no permission bits; a new file inherits its folder's";
    // Three common permission sets. The backup must end up with exactly the same bits as the
    // league each time, so a copy made with default permissions would fail at least one of them.
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0644)}) {
        WriteFile(LeagueFileName, MakeLeague(2000, SomeMode));
        fs::permissions(LeagueFileName, mode);
        // Each pass removes the earlier backup so that BackupLeagueOnce actually copies again.
        fs::remove(BackupFileName);

        BackupLeagueOnce();

        // The permissions are also streamed as a number, so a failure shows which of the three
        // sets went wrong.
        EXPECT_EQ(fs::status(BackupFileName).permissions(), mode) << static_cast<int>(mode);
    }
}

TEST_F(SwitchTest, TemporaryNameDoesNotFollowAPlantedLink)
{
    if (OnWindows)
        GTEST_SKIP() << "making symbolic links needs a privilege Windows does not give by default";
    const Bytes victim = {1, 2, 3};
    WriteFile("victim", victim);
    // A symlink planted under the side file's temporary name, pointing at a file that must not be
    // written.
    fs::create_symlink("victim", "MM_Temp.dat.partial");

    // WriteModeBytes writes the side file through its temporary name. The checks below show the
    // temporary was replaced, not written through.
    WriteModeBytes(SomeMode);

    EXPECT_EQ(ReadFile("victim"), victim);
    EXPECT_EQ(ReadFile(ModeBytesFileName), Bytes(SomeMode.begin(), SomeMode.end()));
    // The temporary name no longer refers to a link afterwards, whether it was removed or
    // replaced.
    EXPECT_FALSE(fs::is_symlink("MM_Temp.dat.partial"));
}

// ---- Refusals and failures: each changes nothing -----------------------------------------------

struct RefusalCase {
    const char* what;
    void (*prepare)();
    LeagueState state;
    // Compared by error condition, so a generic std::errc value matches the system error a failed
    // open reports on each platform.
    std::error_code expected;
    // A substring the error's message must contain. Where it is quoted, the message wraps the file
    // name in double quotes.
    const char* descriptionHas;
};

// Every case leaves the folder exactly as it was. Sizes 1064 and 1499 fail as too short, while
// 1500 passes that check, so a league is refused below 1500 bytes. Case differences in the side
// file's name still count as the side file.
const RefusalCase RefusalCases[] = {
    {"no league", [] {}, LeagueState::ManagerModeOn,
     std::make_error_code(std::errc::no_such_file_or_directory), "Could not open \"League.dat\""},
    {"empty league", [] { WriteFile(LeagueFileName, {}); }, LeagueState::ManagerModeOn,
     LeagueErrc::LeagueTooShort, "\"League.dat\" is only 0 bytes long"},
    {"league cut before the mode bytes end",
     [] { WriteFile(LeagueFileName, MakeLeague(1064, SomeMode)); }, LeagueState::ManagerModeOn,
     LeagueErrc::LeagueTooShort, "only 1,064 bytes long"},
    {"league one byte short",
     [] {
         WriteFile(LeagueFileName, MakeLeague(1499, ZeroMode));
         WriteFile(ModeBytesFileName, {1, 2, 3, 4, 5});
     },
     LeagueState::ManagerModeOff, LeagueErrc::LeagueTooShort, "only 1,499 bytes long"},
    {"side file gone since start-up", [] { WriteFile(LeagueFileName, MakeLeague(1500, ZeroMode)); },
     LeagueState::ManagerModeOff, make_error_code(LeagueErrc::SwitchedMeanwhile),
     "This league was switched by another run of this program"},
    {"empty side file",
     [] {
         WriteFile(LeagueFileName, MakeLeague(1500, ZeroMode));
         WriteFile(ModeBytesFileName, {});
     },
     LeagueState::ManagerModeOff, LeagueErrc::SideFileDamaged,
     "\"MM_Temp.dat\" is damaged: it holds 0 bytes"},
    {"side file of four bytes",
     [] {
         WriteFile(LeagueFileName, MakeLeague(1500, ZeroMode));
         WriteFile(ModeBytesFileName, {1, 2, 3, 4});
     },
     LeagueState::ManagerModeOff, LeagueErrc::SideFileDamaged,
     "is a copy of the league taken by the first switch that found no backup, with manager mode as "
     "it stood then"},
    {"side file appeared since start-up",
     [] {
         // A backup, even an empty one, is kept as it stands, so taking a backup cannot account
         // for any change in the folder's entries in this case or the two after it.
         WriteFile(LeagueFileName, MakeLeague(1500, SomeMode));
         WriteFile(BackupFileName, {});
         WriteFile(ModeBytesFileName, {7, 7, 7, 7, 7, 7, 7});
     },
     LeagueState::ManagerModeOn, make_error_code(LeagueErrc::SwitchedMeanwhile),
     "This league was switched by another run of this program"},
    {"side file in another case appeared since start-up",
     [] {
         WriteFile(LeagueFileName, MakeLeague(1500, SomeMode));
         WriteFile(BackupFileName, {});
         WriteFile("mm_temp.DAT", {7, 7, 7, 7, 7});
     },
     LeagueState::ManagerModeOn, make_error_code(LeagueErrc::SwitchedMeanwhile),
     "This league was switched by another run of this program"},
    {"a directory named MM_Temp.dat",
     [] {
         WriteFile(LeagueFileName, MakeLeague(1500, SomeMode));
         WriteFile(BackupFileName, {});
         fs::create_directory(ModeBytesFileName);
     },
     LeagueState::ManagerModeOn, std::make_error_code(std::errc::file_exists),
     "Could not create \"MM_Temp.dat\""},
    {"league missing at the switch", [] {}, LeagueState::LeagueMissing,
     std::make_error_code(std::errc::no_such_file_or_directory), "no \"League.dat\""},
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.what;
}

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {
    ScopedLeagueFolder folder_;
};

TEST_P(RefusalTest, FailsWithAClearErrorAndChangesNothing)
{
    GetParam().prepare();
    // These snapshots are taken before the switch, so the checks below can show a refusal changes
    // no name and no byte of the league or the side file.
    const auto entries = FolderEntries();
    const auto league = ReadFile(LeagueFileName);
    const auto side = ReadFile(ModeBytesFileName);

    // ErrorFrom runs the lambda and returns the LeagueError it raises, so each case needs the
    // switch to fail.
    const LeagueError error = ErrorFrom([&] { SwitchManagerMode(GetParam().state); });

    // Comparing default_error_condition on both sides lets a code from the system category, such
    // as a failed open, equal a generic errc expectation like no_such_file_or_directory.
    EXPECT_EQ(error.code().default_error_condition(),
              GetParam().expected.default_error_condition());
    // Checks for the substring anywhere in the message. Elsewhere, rfind with a start position of
    // 0 returns 0 only when the message begins with the text.
    EXPECT_NE(std::string(error.what()).find(GetParam().descriptionHas), std::string::npos)
        << error.what();
    EXPECT_EQ(FolderEntries(), entries);
    EXPECT_EQ(ReadFile(LeagueFileName), league);
    EXPECT_EQ(ReadFile(ModeBytesFileName), side);
}

INSTANTIATE_TEST_SUITE_P(Folders, RefusalTest, ::testing::ValuesIn(RefusalCases), CaseName());

class LeagueChangedTest : public LeagueFolderTest,
                          public ::testing::WithParamInterface<LeagueChange> {};

// The league's write goes only to the league that was read: one changed since is left as the other
// program made it.
TEST_P(LeagueChangedTest, WriteIsRefusedAndWritesNothing)
{
    WriteFile(LeagueFileName, MakeLeague(3000, SomeMode));
    // The returned record describes the league as it was read, and WriteLeagueHead later checks it
    // against the file's current state.
    const LeagueHeadRead read = ReadLeagueHead();
    // Each LeagueChange alters the league on disk in its own way between the read and the write.
    GetParam().apply(LeagueFileName);
    const Bytes changed = *ReadFile(LeagueFileName);
    // The head is cleared from the copy in memory, as a switch off would do, so the attempted
    // write is a real change.
    LeagueHead cleared = read.head;
    std::fill_n(cleared.begin() + ModeBytesOffset, ModeBytesCount, 0);

    const LeagueError error = ErrorFrom([&] { WriteLeagueHead(cleared, read); });

    EXPECT_EQ(error.code(), LeagueErrc::LeagueChanged);
    EXPECT_EQ(std::string(error.what()).rfind("\"League.dat\" was changed by another program", 0),
              0u)
        << error.what();
    // The league still holds exactly what the other change left, so the refused write touched no
    // byte.
    EXPECT_EQ(ReadFile(LeagueFileName), changed);
}

INSTANTIATE_TEST_SUITE_P(Changes, LeagueChangedTest, ::testing::ValuesIn(LeagueChanges),
                         CaseName());

// In an empty folder, each operation reports that its file does not exist. None of them creates a
// league, side file, backup or temporary on the way.
TEST_F(SwitchTest, OperationsOnMissingFilesFailAndCreateNothing)
{
    EXPECT_EQ(ErrorFrom([] { ReadLeagueHead(); }).code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(ErrorFrom([] { ReadModeBytes(); }).code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(ErrorFrom([] { DeleteModeBytes(); }).code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(ErrorFrom([] { BackupLeagueOnce(); }).code(), std::errc::no_such_file_or_directory);
    // An empty LeagueHeadRead is still refused as a missing file, because no league exists to
    // compare it with.
    EXPECT_EQ(ErrorFrom([] { WriteLeagueHead(LeagueHead{}, LeagueHeadRead{}); }).code(),
              std::errc::no_such_file_or_directory);
    EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(SwitchTest, CopyWithAStaleStateSaysSoAndChangesNothing)
{
    // Two windows opened on one folder both found it in one state; the first has switched it.
    const Bytes original = MakeLeague(2000, SomeMode);
    WriteFile(LeagueFileName, original);
    for (const LeagueState stale : {LeagueState::ManagerModeOn, LeagueState::ManagerModeOff}) {
        // On the first pass this switches off; on the second it switches back on. In each pass the
        // stale state is then the one the folder just left.
        SwitchManagerMode(stale);
        const auto entries = FolderEntries();
        const auto league = ReadFile(LeagueFileName);
        const auto side = ReadFile(ModeBytesFileName);

        // Repeating the switch with the state that is now out of date must be refused as
        // SwitchedMeanwhile.
        const LeagueError error = ErrorFrom([&] { SwitchManagerMode(stale); });

        EXPECT_EQ(error.code(), LeagueErrc::SwitchedMeanwhile);
        EXPECT_EQ(std::string(error.what())
                      .rfind("This league was switched by another run of "
                             "this program after this window opened, so "
                             "this window changed nothing.",
                             0),
                  0u)
            << error.what();
        EXPECT_EQ(FolderEntries(), entries);
        EXPECT_EQ(ReadFile(LeagueFileName), league);
        EXPECT_EQ(ReadFile(ModeBytesFileName), side);
    }
    // The two valid switches cancel out, and the refused ones changed nothing, so the league ends
    // as it began.
    EXPECT_EQ(ReadFile(LeagueFileName), original);
}

// ---- Names in another case: the game under Wine, or a copy from Windows, may spell them so ----

struct CaseCase {
    const char* what;
    const char* league;
    const char* sideFile; // what the side file is renamed to between the switches
    const char* backup;   // a backup that stands already, or nullptr
};

// The last case also keeps an existing backup under another spelling. No second backup under the
// canonical name may be added beside it.
const CaseCase CaseCases[] = {
    {"league in lower case", "league.dat", "MM_Temp.dat", nullptr},
    {"league in capitals", "LEAGUE.DAT", "MM_Temp.dat", nullptr},
    {"side file in another case", "League.dat", "mm_temp.DAT", nullptr},
    {"all three in other cases", "league.DAT", "MM_TEMP.DAT", "Backup of League.dat"},
};

void PrintTo(const CaseCase& c, std::ostream* out)
{
    *out << c.what;
}

class CaseTest : public ::testing::TestWithParam<CaseCase> {
    ScopedLeagueFolder folder_;
};

TEST_P(CaseTest, FilesAreFoundInAnyCaseAndKeepTheirNames)
{
    const CaseCase& names = GetParam();
    const Bytes original = MakeLeague(2000, SomeMode);
    const Bytes oldBackup = MakeLeague(1600, ZeroMode);
    WriteFile(names.league, original);
    // When a backup already exists, it holds different bytes from the league, so the checks show
    // whether it was kept or overwritten.
    if (names.backup)
        WriteFile(names.backup, oldBackup);

    ASSERT_EQ(DetectLeagueState(), LeagueState::ManagerModeOn);
    SwitchManagerMode(LeagueState::ManagerModeOn);
    EXPECT_EQ(ModeBytesOf(*ReadFile(names.league)), ZeroMode);
    // Switching off writes the side file under the canonical name, even when the league is spelled
    // differently.
    EXPECT_EQ(ReadFile(ModeBytesFileName), Bytes(SomeMode.begin(), SomeMode.end()));
    // Renaming the side file tests that switching on finds it in any case and removes it under the
    // name it has.
    fs::rename(ModeBytesFileName, names.sideFile);

    ASSERT_EQ(DetectLeagueState(), LeagueState::ManagerModeOff);
    SwitchManagerMode(LeagueState::ManagerModeOff);
    EXPECT_EQ(ReadFile(names.league), original);
    // The backup is looked for under the name the case gives it, and is otherwise under the
    // canonical name the first switch created.
    const std::string backup = names.backup ? names.backup : BackupFileName;
    EXPECT_EQ(ReadFile(backup), names.backup ? oldBackup : original);
    // The league keeps its own spelling, and the side file is gone in whatever case it had.
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{names.league, backup}));
}

INSTANTIATE_TEST_SUITE_P(Names, CaseTest, ::testing::ValuesIn(CaseCases), CaseName());

struct AmbiguousCase {
    const char* what;
    std::vector<const char*> names;
    LeagueState state;
    const char* descriptionHas;
};

// Each case lists names that differ only in letter case. The expected text shows the names are
// quoted in byte order: "MM_TEMP.DAT" before "Mm_Temp.dat" before "mm_temp.dat", whatever order
// the files were made in.
const AmbiguousCase AmbiguousCases[] = {
    {"two leagues",
     {"LEAGUE.DAT", "league.dat"},
     LeagueState::ManagerModeOn,
     "\"LEAGUE.DAT\" and \"league.dat\" differ only in the case of their letters, so this "
     "program cannot tell which one is \"League.dat\", and it changed nothing."},
    {"three side files",
     {"League.dat", "MM_TEMP.DAT", "mm_temp.dat", "Mm_Temp.dat"},
     LeagueState::ManagerModeOff,
     "\"MM_TEMP.DAT\", \"Mm_Temp.dat\" and \"mm_temp.dat\" differ"},
    {"two backups",
     {"League.dat", "BACKUP OF LEAGUE.DAT", "backup of league.dat"},
     LeagueState::ManagerModeOn,
     "which one is \"backup of League.dat\""},
};

void PrintTo(const AmbiguousCase& c, std::ostream* out)
{
    *out << c.what;
}

class AmbiguousNameTest : public ::testing::TestWithParam<AmbiguousCase> {
    ScopedLeagueFolder folder_;
};

TEST_P(AmbiguousNameTest, SwitchNamesThemAndChangesNothing)
{
    if (OnWindows)
        GTEST_SKIP() << "Windows names ignore case: two such files cannot stand in one folder";
    // All files get identical contents, so nothing but their names could single one out.
    for (const char* name : GetParam().names)
        WriteFile(name, MakeLeague(1600, SomeMode));
    const auto entries = FolderEntries();

    const LeagueError error = ErrorFrom([&] { SwitchManagerMode(GetParam().state); });

    EXPECT_EQ(error.code(), LeagueErrc::NamesDifferInCaseOnly);
    EXPECT_NE(std::string(error.what()).find(GetParam().descriptionHas), std::string::npos)
        << error.what();
    // The refusal comes before any write: the entries and every file's bytes are unchanged.
    EXPECT_EQ(FolderEntries(), entries);
    for (const char* name : GetParam().names)
        EXPECT_EQ(ReadFile(name), MakeLeague(1600, SomeMode)) << name;
}

INSTANTIATE_TEST_SUITE_P(Names, AmbiguousNameTest, ::testing::ValuesIn(AmbiguousCases), CaseName());

// ---- Links: a folder from a stranger must not lead the program to a file elsewhere ------------

struct LinkCase {
    const char* what;
    const char* linkName;
    LeagueState state;
};

// Each name the switch uses, its three temporaries included, is tried as a link in a state where
// that name would be opened or created.
const LinkCase LinkCases[] = {
    {"league switching off", "League.dat", LeagueState::ManagerModeOn},
    {"league switching on", "League.dat", LeagueState::ManagerModeOff},
    {"side file", "MM_Temp.dat", LeagueState::ManagerModeOff},
    {"backup", "backup of League.dat", LeagueState::ManagerModeOn},
    {"side file's temporary", "MM_Temp.dat.partial", LeagueState::ManagerModeOn},
    {"backup's temporary", "backup of League.dat.partial", LeagueState::ManagerModeOff},
    {"league's temporary", "League.dat.partial", LeagueState::ManagerModeOn},
};

void PrintTo(const LinkCase& c, std::ostream* out)
{
    *out << c.what;
}

class LinkTest : public ::testing::TestWithParam<LinkCase> {
protected:
    // folder_ is built with the fixture, before SetUp runs, so these relative paths land in the
    // test's own folder.
    void SetUp() override
    {
        if (OnWindows)
            GTEST_SKIP() << "making symbolic links needs a privilege Windows does not give by "
                            "default";
        fs::create_directory("elsewhere");
        // The target must still hold these bytes after every case.
        WriteFile("elsewhere/private", victim);
    }
    ScopedLeagueFolder folder_;
    // A file of the player's outside the league folder, shaped like a league so that only the
    // refusal keeps a switch from taking it for one.
    const Bytes victim = MakeLeague(2000, SomeMode);
};

TEST_P(LinkTest, SwitchRefusesALinkUnderAnyOfItsNamesAndChangesNothing)
{
    const std::string link = GetParam().linkName;
    // The league is written under its real name unless it is the link under test. Its mode bytes
    // match the state, so only the link can be the reason for the refusal.
    if (link != LeagueFileName)
        WriteFile(
            LeagueFileName,
            MakeLeague(2000, GetParam().state == LeagueState::ManagerModeOn ? SomeMode : ZeroMode));
    // The side file is written only for the off state and only when it is not the link under test.
    // On the on state the folder holds no side file.
    if (GetParam().state == LeagueState::ManagerModeOff && link != ModeBytesFileName)
        WriteFile(ModeBytesFileName, Bytes(SomeMode.begin(), SomeMode.end()));
    fs::create_symlink("elsewhere/private", link);
    const auto entries = FolderEntries();
    const auto league = ReadFile(LeagueFileName);
    const auto side = ReadFile(ModeBytesFileName);

    const LeagueError error = ErrorFrom([&] { SwitchManagerMode(GetParam().state); });

    EXPECT_EQ(error.code(), LeagueErrc::LinkedFile);
    // The message must begin with the link's own name in quotes, so the player can see which entry
    // to remove.
    EXPECT_EQ(std::string(error.what()).rfind("\"" + link + "\" is a link, not a file.", 0), 0u)
        << error.what();
    EXPECT_EQ(FolderEntries(), entries);
    // The link itself is left in place, and nothing it points to was changed.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile("elsewhere/private"), victim);
    EXPECT_EQ(ReadFile(LeagueFileName), league);
    EXPECT_EQ(ReadFile(ModeBytesFileName), side);
}

INSTANTIATE_TEST_SUITE_P(Names, LinkTest, ::testing::ValuesIn(LinkCases), CaseName());

// The opens refuse links themselves, for a link that appears after the switch looked.
TEST_F(SwitchTest, OperationsRefuseALinkInsteadOfTheirFile)
{
    if (OnWindows)
        GTEST_SKIP() << "making symbolic links needs a privilege Windows does not give by default";
    const Bytes victim = MakeLeague(2000, SomeMode);
    fs::create_directory("elsewhere");
    WriteFile("elsewhere/private", victim);
    WriteFile(LeagueFileName, victim);
    // The head is read from the real file before it is replaced, giving a read record that matches
    // that file's bytes.
    const LeagueHeadRead read = ReadLeagueHead();
    // The league is removed and replaced by a link to a file with the very same bytes, so only the
    // link distinguishes the two.
    fs::remove(LeagueFileName);
    fs::create_symlink("elsewhere/private", LeagueFileName);
    fs::create_symlink("elsewhere/private", ModeBytesFileName);

    EXPECT_EQ(ErrorFrom([] { ReadLeagueHead(); }).code(), LeagueErrc::LinkedFile);
    EXPECT_EQ(ErrorFrom([] { ReadModeBytes(); }).code(), LeagueErrc::LinkedFile);
    // BackupLeagueOnce reports the link as a link rather than copying from it.
    EXPECT_EQ(ErrorFrom([] { BackupLeagueOnce(); }).code(), LeagueErrc::LinkedFile);
    // The very file that was read, now behind a link: still not written through it.
    EXPECT_EQ(ErrorFrom([&] { WriteLeagueHead(LeagueHead{}, read); }).code(),
              LeagueErrc::LeagueChanged);
    EXPECT_EQ(ReadFile("elsewhere/private"), victim);
    // The folder holds exactly the directory and the two links. No backup, side file or temporary
    // was created by any of the four calls.
    EXPECT_EQ(FolderEntries(),
              (std::set<std::string>{"elsewhere", LeagueFileName, ModeBytesFileName}));
}

// Only links under the league's own file names are refused. A working folder reached through a
// directory link is switched like any other.
TEST_F(SwitchTest, LeagueFolderReachedThroughALinkIsSwitched)
{
    if (OnWindows)
        GTEST_SKIP() << "making symbolic links needs a privilege Windows does not give by default";
    const Bytes original = MakeLeague(2000, SomeMode);
    fs::create_directory("league");
    fs::create_directory_symlink("league", "shortcut");
    WriteFile("league/League.dat", original);
    // From here on, every relative name resolves through the directory link.
    fs::current_path("shortcut");

    SwitchManagerMode(LeagueState::ManagerModeOn);
    EXPECT_EQ(ModeBytesOf(*ReadFile(LeagueFileName)), ZeroMode);
    SwitchManagerMode(LeagueState::ManagerModeOff);

    // This goes back to the folder that holds both the real folder and its link, so the check can
    // read the league by its real path.
    fs::current_path("..");
    EXPECT_EQ(ReadFile("league/League.dat"), original);
    EXPECT_EQ(FolderEntries("league"), (std::set<std::string>{LeagueFileName, BackupFileName}));
}

// KDE's file manager, asked to open a League.dat on a network place it cannot mount, downloads it
// into kioexec's cache and starts the program there: a switch would change only that copy (and the
// upload KDE then offers would put the zeroed league on the share, its bytes left in the cache).
// Such a folder holds no league; folders that merely look alike are leagues as any other.
TEST_F(SwitchTest, FileManagersDownloadOfANetworkLeagueIsNoLeague)
{
    if (OnWindows)
        GTEST_SKIP() << "Windows file managers open a network place's files where they lie";
    // The true rows end in two numbers joined by an underscore directly under cache/kioexec/krun.
    // A letter after the underscore, no underscore, a folder one level deeper, or another middle
    // folder all count as ordinary leagues.
    const struct {
        const char* folder;
        bool downloaded;
    } cases[] = {
        {"cache/kioexec/krun/4242_0", true},         {"cache/kioexec/krun/17_12", true},
        {"cache/kioexec/krun/4242_x", false},        {"cache/kioexec/krun/4242", false},
        {"cache/kioexec/krun/4242_0/league", false}, {"cache/other/krun/4242_0", false},
    };
    // Each case moves the working folder, so the starting one is kept to build every case's path
    // and to return to.
    const fs::path top = fs::current_path();
    const Bytes original = MakeLeague(2000, SomeMode);
    for (const auto& c : cases) {
        fs::create_directories(top / c.folder);
        fs::current_path(top / c.folder);
        WriteFile(LeagueFileName, original);
        if (c.downloaded) {
            EXPECT_EQ(DetectLeagueState(), LeagueState::LeagueMissing) << c.folder;
            EXPECT_NE(LeagueMissingReason().find(
                          "a download from a network place, not the league itself"),
                      std::string::npos)
                << c.folder;
            // Even a caller that claims the league is on is refused with DownloadedCopy, and the
            // checks after it show the copy was left untouched.
            EXPECT_EQ(ErrorFrom([] { SwitchManagerMode(LeagueState::ManagerModeOn); }).code(),
                      LeagueErrc::DownloadedCopy)
                << c.folder;
            EXPECT_EQ(FolderEntries(), std::set<std::string>{LeagueFileName}) << c.folder;
            EXPECT_EQ(ReadFile(LeagueFileName), original) << c.folder;
        } else {
            EXPECT_EQ(DetectLeagueState(), LeagueState::ManagerModeOn) << c.folder;
            // For an ordinary league folder, LeagueMissingReason returns an empty string.
            EXPECT_EQ(LeagueMissingReason(), "") << c.folder;
        }
        // Each case removes its league before the next. The nested case sits inside the first
        // case's folder, which by then holds no league.
        fs::remove(LeagueFileName);
    }
    // The working folder is put back where it was before the loop.
    fs::current_path(top);
}

TEST_F(SwitchTest, FileExistsCountsRegularFilesOnly)
{
    WriteFile("file", {});
    fs::create_directory("folder");
    EXPECT_TRUE(FileExists("file"));
    // A directory does not count as an existing file, in the same way the detection cases treat a
    // directory under the league's or side file's name.
    EXPECT_FALSE(FileExists("folder"));
    EXPECT_FALSE(FileExists("nothing"));
}

// A copy's pieces grow on a disk that takes them quickly, shrink on one that takes long, hold in
// between, and stay within their bounds.
TEST(PacedSizeTest, GrowsOnAQuickDiskAndShrinksOnASlowOneWithinItsBounds)
{
    using LeagueFolder::Platform::PacedSize;
    using std::chrono::milliseconds;
    // Each row gives the piece size before one piece is copied, how long that piece took, and the
    // size expected after.
    struct Case {
        std::uint64_t before;
        milliseconds took;
        std::uint64_t after;
    };
    // The rows trace the rule. With 64, a piece under 50 ms doubles it to 128; from 50 to 200 ms
    // it holds at 64; at 201 ms it halves to 32. 1024 cannot grow past the upper bound, 16 cannot
    // shrink below the lower bound, and 48 halves to 24.
    for (const Case& c : {Case{64, milliseconds(10), 128}, Case{64, milliseconds(49), 128},
                          Case{64, milliseconds(50), 64}, Case{64, milliseconds(200), 64},
                          Case{64, milliseconds(201), 32}, Case{1024, milliseconds(1), 1024},
                          Case{16, milliseconds(900), 16}, Case{48, milliseconds(900), 24}}) {
        // The bounds are 16 and 1024, and a new PacedSize starts at the lower one.
        PacedSize pace{16, 1024};
        EXPECT_EQ(pace.size, 16u) << "a copy starts with its smallest piece";
        // size is set directly, so each row can start from any value within the bounds.
        pace.size = c.before;
        pace.Took(c.took);
        EXPECT_EQ(pace.size, c.after) << c.before << " after " << c.took.count() << " ms";
    }
}

} // namespace
