// What only Windows has: hidden and system files, and share modes that another process can hold.
#include "gtest_support.h"
#include "league/league_folder.h"
#include "league/links_win.h"
#include "league/manager_mode_switch.h"
#include "system_calls_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace LeagueFolder;
using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

constexpr ModeBytes SomeMode{0x11, 0x22, 0x33, 0x44, 0x55};

std::string Utf8Of(const wchar_t* name)
{
    return fs::path(name).string();
}

using WindowsTest = LeagueFolderTest;

// A league or side file marked hidden or system is neither counted as there (FileExists) nor taken
// silently as absent: the side file's presence is the league's state, so the window says which file
// is hidden and how to show it, and a switch changes nothing.
TEST_F(WindowsTest, HiddenOrSystemLeagueOrSideFileIsNamedAndNothingChanges)
{
    const struct {
        const wchar_t* file;
        DWORD attribute;
        const char* saying;
    } cases[] = {
        {L"League.dat", FILE_ATTRIBUTE_HIDDEN, "\"League.dat\" is hidden"},
        {L"League.dat", FILE_ATTRIBUTE_SYSTEM, "\"League.dat\" is marked as a system file"},
        {L"MM_Temp.dat", FILE_ATTRIBUTE_HIDDEN, "\"MM_Temp.dat\" is hidden"},
        {L"MM_Temp.dat", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN,
         "\"MM_Temp.dat\" is marked as a system file"},
    };
    const Bytes league = MakeLeague(2000, {});
    const Bytes side(SomeMode.begin(), SomeMode.end());
    for (const auto& c : cases) {
        WriteFile(LeagueFileName, league);
        WriteFile(ModeBytesFileName, side);
        ASSERT_TRUE(::SetFileAttributesW(c.file, c.attribute));
        const auto entries = FolderEntries();

        EXPECT_FALSE(FileExists(Utf8Of(c.file)));
        EXPECT_EQ(DetectLeagueState(), LeagueState::LeagueMissing) << c.saying;
        EXPECT_EQ(LeagueMissingReason().rfind(c.saying, 0), 0u) << LeagueMissingReason();
        for (const LeagueState state : {LeagueState::ManagerModeOn, LeagueState::ManagerModeOff})
            EXPECT_EQ(ErrorFrom([&] { SwitchManagerMode(state); }).code(), LeagueErrc::HiddenFile)
                << c.saying;
        EXPECT_EQ(FolderEntries(), entries) << c.saying;
        EXPECT_EQ(ReadFile(LeagueFileName), league) << c.saying;
        EXPECT_EQ(ReadFile(ModeBytesFileName), side) << c.saying;

        ASSERT_TRUE(::SetFileAttributesW(c.file, FILE_ATTRIBUTE_NORMAL));
        EXPECT_EQ(DetectLeagueState(), LeagueState::ManagerModeOff);
        EXPECT_EQ(LeagueMissingReason(), "");
    }
}

// Which reparse points are links, decided on the file's attributes and reparse tag: those that
// stand for another name. Files a cloud-sync client keeps online only, or deduplicated, are reparse
// points that are the file itself.
TEST_F(WindowsTest, OnlyReparsePointsThatStandForAnotherNameAreLinks)
{
    const struct {
        const char* what;
        DWORD attributes;
        DWORD tag;
        bool link;
    } cases[] = {
        {"symbolic link", FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK, true},
        {"junction", FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_MOUNT_POINT, true},
        {"OneDrive online-only file", FILE_ATTRIBUTE_REPARSE_POINT, 0x9000601A, false},
        {"cloud file of another client", FILE_ATTRIBUTE_REPARSE_POINT, 0x9000001A, false},
        {"deduplicated file", FILE_ATTRIBUTE_REPARSE_POINT, 0x80000013, false},
        {"a third party's tag", FILE_ATTRIBUTE_REPARSE_POINT, 0x00001234, false},
        {"a link's tag on no reparse point", FILE_ATTRIBUTE_ARCHIVE, IO_REPARSE_TAG_SYMLINK, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeagueFolder::Platform::StandsForAnotherName(c.attributes, c.tag), c.link)
            << c.what;
}

// A file that a cloud-sync client keeps online only is a reparse point but not a link: it is the
// player's league itself, and must never be refused as a link. It is made here with a third
// party's tag, which no driver serves, so the switch may fail to open it; only not as a link.
TEST_F(WindowsTest, ReparsePointThatIsNotALinkIsNotRefusedAsOne)
{
    WriteFile(LeagueFileName, MakeLeague(2000, SomeMode));
    constexpr DWORD ThirdPartyTag = 0x00001234; // neither Microsoft's nor a name surrogate
    ASSERT_FALSE(IsReparseTagNameSurrogate(ThirdPartyTag));
    const HANDLE file =
        ::CreateFileW(L"League.dat", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    REPARSE_GUID_DATA_BUFFER reparse{};
    reparse.ReparseTag = ThirdPartyTag;
    reparse.ReparseGuid = {
        0x6d4c9f2a, 0x51b3, 0x4c1e, {0x9a, 0x77, 0x2e, 0x10, 0x3b, 0x5f, 0x80, 0xc4}};
    DWORD returned = 0;
    const bool marked =
        ::DeviceIoControl(file, FSCTL_SET_REPARSE_POINT, &reparse,
                          REPARSE_GUID_DATA_BUFFER_HEADER_SIZE, nullptr, 0, &returned, nullptr);
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!marked) {
        // Under Wine, ntdll tells its version.
        using VersionFunction = const char* (*)();
        const auto wineVersion = reinterpret_cast<VersionFunction>(reinterpret_cast<void (*)()>(
            ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
        const std::string system =
            wineVersion ? std::string("Wine ") + wineVersion() : std::string("this Windows");
        GTEST_SKIP() << system
                     << " cannot make a reparse point that is not a link (FSCTL_SET_REPARSE_POINT: "
                        "error "
                     << error << ")";
    }

    try {
        SwitchManagerMode(LeagueState::ManagerModeOn);
    } catch (const LeagueError& error) {
        EXPECT_NE(error.code(), LeagueErrc::LinkedFile) << error.what();
    }
}

// What Wine cannot show, checked where the program asks it of the system (docs/reliability.md):
// every file is moved into place written through and never over another; the lock file is opened
// without following a link under its name and goes as its handle closes; and the first backup's
// copy is flushed as it goes, so that the flush that ends it on a slow stick takes a moment.
TEST_F(WindowsTest, AsksTheSystemForWhatWineCannotShow)
{
    WriteFile(LeagueFileName, MakeLeague(std::size_t{8} << 20, SomeMode));
    std::vector<MoveCall> moves;
    std::vector<OpenCall> opens;
    int flushes = 0;
    {
        const SystemCallRecorder calls;
        EXPECT_EQ(SwitchManagerMode(LeagueState::ManagerModeOn), SwitchResult::TurnedOff);
        moves = calls.Moves();
        opens = calls.Opens();
        flushes = calls.Flushes();
    }

    ASSERT_GE(moves.size(), 2u); // the backup and the side file
    for (const MoveCall& move : moves) {
        EXPECT_TRUE(move.flags & MOVEFILE_WRITE_THROUGH) << fs::path(move.to);
        EXPECT_FALSE(move.flags & MOVEFILE_REPLACE_EXISTING) << fs::path(move.to);
    }
    const auto lockOpens = std::count_if(opens.begin(), opens.end(), [](const OpenCall& open) {
        return open.name == L"manager-mode-switch.lock";
    });
    EXPECT_EQ(lockOpens, 1);
    for (const OpenCall& open : opens)
        if (open.name == L"manager-mode-switch.lock") {
            EXPECT_TRUE(open.flags & FILE_FLAG_OPEN_REPARSE_POINT);
            EXPECT_TRUE(open.flags & FILE_FLAG_DELETE_ON_CLOSE);
            EXPECT_EQ(open.share, 0u);
        }
    // 8 MiB in runs from 64 KiB, doubled while a flush is quick: at least six flushes of the copy,
    // where one at its end, the side file's and the league's would make three.
    EXPECT_GE(flushes, 8);
}

// A backup marked hidden or system is still the backup: kept as it is, never copied over.
TEST_F(WindowsTest, HiddenOrSystemBackupIsKept)
{
    for (const DWORD attribute : {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
        const Bytes original = MakeLeague(2000, SomeMode);
        const Bytes olderBackup = MakeLeague(1800, {});
        WriteFile(LeagueFileName, original);
        WriteFile(BackupFileName, olderBackup);
        ASSERT_TRUE(::SetFileAttributesW(L"backup of League.dat", attribute));

        EXPECT_EQ(SwitchManagerMode(LeagueState::ManagerModeOn), SwitchResult::TurnedOff);
        EXPECT_EQ(SwitchManagerMode(LeagueState::ManagerModeOff), SwitchResult::TurnedOn);

        EXPECT_EQ(ReadFile(BackupFileName), olderBackup);
        EXPECT_EQ(::GetFileAttributesW(L"backup of League.dat") & attribute, attribute);
        EXPECT_EQ(ReadFile(LeagueFileName), original);
        ASSERT_TRUE(::SetFileAttributesW(L"backup of League.dat", FILE_ATTRIBUTE_NORMAL));
        fs::remove(BackupFileName);
    }
}

// A league marked read-only is refused before the first step, saying so, rather than after the
// backup with a bare "Access denied".
TEST_F(WindowsTest, ReadOnlyLeagueIsRefusedBeforeTheFirstStep)
{
    const Bytes original = MakeLeague(2000, SomeMode);
    WriteFile(LeagueFileName, original);
    ASSERT_TRUE(::SetFileAttributesW(L"League.dat", FILE_ATTRIBUTE_READONLY));

    const LeagueError error = ErrorFrom([] { SwitchManagerMode(LeagueState::ManagerModeOn); });

    EXPECT_EQ(error.code(), LeagueErrc::ReadOnlyLeague);
    EXPECT_EQ(std::string(error.what()).rfind("\"League.dat\" is marked read-only", 0), 0u)
        << error.what();
    EXPECT_EQ(FolderEntries(), std::set<std::string>{LeagueFileName});
    ASSERT_TRUE(::SetFileAttributesW(L"League.dat", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(ReadFile(LeagueFileName), original);
}

// Another process that holds a file (see hold_file.cpp) from its construction on; until Release()
// or the end of the object in the modes that wait to be let go.
class HeldByAnotherProcess {
public:
    HeldByAnotherProcess(const fs::path& file, const std::wstring& how)
        : marker_(fs::temp_directory_path() / ("held-" + std::to_string(::GetCurrentProcessId())))
    {
        wchar_t self[MAX_PATH];
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        const fs::path helper = fs::path(self).parent_path() / "hold_file.exe";
        // One left by a run that was killed, under a process ID Wine has given out again, would
        // say the file is held before the helper holds it.
        fs::remove(marker_);
        std::wstring command = L"\"" + helper.wstring() + L"\" \"" + fs::absolute(file).wstring() +
                               L"\" \"" + marker_.wstring() + L"\" " + how;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // Started in the working directory, the league folder, where a folder lock applies.
        if (!::CreateProcessW(helper.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &process_))
            throw std::runtime_error("could not start hold_file.exe");
        for (int waited = 0; !fs::exists(marker_); ++waited) {
            DWORD status = STILL_ACTIVE;
            if (waited > 2000 ||
                (::GetExitCodeProcess(process_.hProcess, &status) && status != STILL_ACTIVE))
                throw std::runtime_error("hold_file.exe did not take hold of the file");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~HeldByAnotherProcess()
    {
        ExitStatus();
        ::CloseHandle(process_.hProcess);
        ::CloseHandle(process_.hThread);
    }
    void Release()
    {
        std::error_code ignored;
        fs::remove(marker_, ignored);
    }
    // Lets go, and gives the helper's exit status once it has ended.
    DWORD ExitStatus()
    {
        Release();
        ::WaitForSingleObject(process_.hProcess, 20000);
        DWORD status = STILL_ACTIVE;
        ::GetExitCodeProcess(process_.hProcess, &status);
        return status;
    }

private:
    fs::path marker_;
    PROCESS_INFORMATION process_{};
};

// A game that shares nothing shuts the program out; one that lets others read is shut out by the
// program's own share mode, which denies other readers.
class HeldLeagueTest : public ::testing::TestWithParam<const wchar_t*> {
protected:
    ScopedLeagueFolder folder_;
};

TEST_P(HeldLeagueTest, GivesTheSharingErrorAndChangesNothing)
{
    const Bytes original = MakeLeague(2000, SomeMode);
    WriteFile(LeagueFileName, original);
    {
        HeldByAnotherProcess game(LeagueFileName, GetParam());
        const auto expectSharingError = [](auto operation) {
            try {
                operation();
                ADD_FAILURE() << "the league was opened while another process holds it";
            } catch (const LeagueError& error) {
                EXPECT_EQ(error.code(), LeagueErrc::FileInUse);
                EXPECT_STREQ(error.what(), "\"League.dat\" is in use by another program. Is the "
                                           "game still running? Close it and try again.");
            }
        };
        expectSharingError([] { ReadLeagueHead(); });
        expectSharingError([] { SwitchManagerMode(LeagueState::ManagerModeOn); });
    }
    EXPECT_EQ(FolderEntries(), std::set<std::string>{LeagueFileName});
    EXPECT_EQ(ReadFile(LeagueFileName), original);
}

INSTANTIATE_TEST_SUITE_P(Sharing, HeldLeagueTest, ::testing::Values(L"none", L"read-write"));

// A program that holds the league open for writing, letting others read and write it, does not
// stop the switch's read of the league's head; the backup's copy and the league's write, each
// shared with no one, must then be refused, or the backup could mix what that program writes
// meanwhile with what was there, and the league's write could go between its check and that
// program's own writes.
TEST_F(WindowsTest, SwitchIsRefusedWhileAnotherProgramMayWriteTheLeague)
{
    const Bytes original = MakeLeague(2000, SomeMode);
    for (const bool backupPresent : {false, true}) {
        SCOPED_TRACE(backupPresent ? "backup present: the league's write" : "the backup's copy");
        for (const auto& name : FolderEntries())
            fs::remove(name);
        WriteFile(LeagueFileName, original);
        if (backupPresent)
            WriteFile(BackupFileName, original);
        const std::set<std::string> before = FolderEntries();
        {
            HeldByAnotherProcess writer(LeagueFileName, L"write");
            const LeagueError error =
                ErrorFrom([] { SwitchManagerMode(LeagueState::ManagerModeOn); });
            EXPECT_EQ(error.code(), LeagueErrc::FileInUse) << error.what();
        }
        EXPECT_EQ(FolderEntries(), before);
        EXPECT_EQ(ReadFile(LeagueFileName), original);
    }
}

TEST_F(WindowsTest, SecondCopyIsRefusedWhileAnotherHoldsTheFolder)
{
    const Bytes original = MakeLeague(2000, SomeMode);
    WriteFile(LeagueFileName, original);
    {
        HeldByAnotherProcess otherCopy("-", L"folder-lock");
        try {
            SwitchManagerMode(LeagueState::ManagerModeOn);
            FAIL() << "the switch ran while another copy held the folder";
        } catch (const LeagueError& error) {
            EXPECT_EQ(error.code(), LeagueErrc::FolderInUse);
            EXPECT_STREQ(error.what(), "The league folder is in use by another copy of this "
                                       "program. Close it and try again.");
        }
    }
    EXPECT_EQ(FolderEntries(), std::set<std::string>{LeagueFileName});
    EXPECT_EQ(ReadFile(LeagueFileName), original);
    // Once the other copy has let go, the switch runs.
    EXPECT_EQ(SwitchManagerMode(LeagueState::ManagerModeOn), SwitchResult::TurnedOff);
}

// Under Wine, drive Z: is the whole Linux file system, so the test's folder on C: is also reached
// through Z:, as a folder reached through a second drive letter, subst or a mapped drive is on
// Windows. The same folder must be locked whichever way it is reached.
// A copy in another session, or on another machine that shares the folder, sees no mutex of this
// session: what keeps it out is the folder's lock file, which such a copy holds unshared and
// locked. Emulated by a process that holds the lock file alone. Once it lets go, a switch goes
// ahead and removes the lock file with it.
TEST_F(WindowsTest, CopyInAnotherSessionIsKeptOutByTheLockFile)
{
    const Bytes original = MakeLeague(2000, SomeMode);
    WriteFile(LeagueFileName, original);
    WriteFile("manager-mode-switch.lock", {});
    {
        HeldByAnotherProcess otherSession("manager-mode-switch.lock", L"none");
        EXPECT_EQ(ErrorFrom([] { SwitchManagerMode(LeagueState::ManagerModeOn); }).code(),
                  LeagueErrc::FolderInUse);
        EXPECT_EQ(ReadFile(LeagueFileName), original);
        EXPECT_FALSE(fs::exists(ModeBytesFileName));
    }
    EXPECT_EQ(SwitchManagerMode(LeagueState::ManagerModeOn), SwitchResult::TurnedOff);
    EXPECT_EQ(FolderEntries(),
              (std::set<std::string>{LeagueFileName, ModeBytesFileName, BackupFileName}));
}

// A lock file that stands there but cannot be opened (marked read-only, or being deleted by a copy
// that is ending) is not taken for a folder that refuses new files: going on without it would drop
// the lock that copies in other sessions see. The switch refuses, naming it, and changes nothing.
TEST_F(WindowsTest, LockFileThatCannotBeOpenedIsNamedAndNothingChanges)
{
    const Bytes original = MakeLeague(2000, SomeMode);
    WriteFile(LeagueFileName, original);
    WriteFile("manager-mode-switch.lock", {});
    ASSERT_TRUE(::SetFileAttributesW(L"manager-mode-switch.lock", FILE_ATTRIBUTE_READONLY));
    // Wine run as root opens a read-only file for writing all the same.
    const HANDLE probe = ::CreateFileW(L"manager-mode-switch.lock", GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        ::SetFileAttributesW(L"manager-mode-switch.lock", FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "this system opens a file marked read-only for writing (Wine run as root)";
    }

    const LeagueError error = ErrorFrom([] { SwitchManagerMode(LeagueState::ManagerModeOn); });
    ::SetFileAttributesW(L"manager-mode-switch.lock", FILE_ATTRIBUTE_NORMAL);

    EXPECT_NE(std::string(error.what()).find("\"manager-mode-switch.lock\""), std::string::npos)
        << error.what();
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{LeagueFileName, "manager-mode-switch.lock"}));
    EXPECT_EQ(ReadFile(LeagueFileName), original);
}

// The folder lock is the folder's alone: a copy switching one league does not keep out a copy
// switching the league in the folder beside it.
TEST_F(WindowsTest, SiblingLeagueFoldersAreSwitchedAtOnce)
{
    const fs::path here = fs::current_path();
    for (const char* folder : {"first league", "second league"}) {
        fs::create_directory(folder);
        WriteFile(fs::path(folder) / LeagueFileName, MakeLeague(2000, SomeMode));
    }
    fs::current_path("first league");
    HeldByAnotherProcess otherCopy("-", L"folder-lock");
    fs::current_path(here / "second league");
    SwitchResult result = SwitchResult::TurnedOn;
    EXPECT_NO_THROW(result = SwitchManagerMode(LeagueState::ManagerModeOn));
    fs::current_path(here);

    EXPECT_EQ(result, SwitchResult::TurnedOff);
    EXPECT_TRUE(fs::exists(fs::path("second league") / ModeBytesFileName));
}

TEST_F(WindowsTest, FolderLockHoldsWhicheverDriveLetterReachesTheFolder)
{
    const char* prefix = std::getenv("WINEPREFIX");
    if (!prefix)
        GTEST_SKIP() << "not under Wine with a known prefix (WINEPREFIX): no second drive letter";
    const std::wstring here = fs::current_path().wstring();
    std::wstring alias = L"Z:" + fs::path(prefix).wstring() + L"\\drive_c" + here.substr(2);
    std::replace(alias.begin(), alias.end(), L'/', L'\\');
    WriteFile(LeagueFileName, MakeLeague(2000, SomeMode));
    ASSERT_TRUE(fs::exists(fs::path(alias) / LeagueFileName)) << "no alias " << fs::path(alias);

    HeldByAnotherProcess otherCopy("-", L"folder-lock");
    fs::current_path(alias);
    const LeagueError error = [] {
        try {
            SwitchManagerMode(LeagueState::ManagerModeOn);
        } catch (const LeagueError& error) {
            return error;
        }
        return LeagueError({}, "the switch ran while another copy held the folder");
    }();
    fs::current_path(here);

    EXPECT_EQ(error.code(), LeagueErrc::FolderInUse) << error.what();
    // The other copy's lock file stands while it holds the folder; nothing else changed.
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{LeagueFileName, "manager-mode-switch.lock"}));
}

// On a full disk the copy fails, and its temporary goes with it, so that the disk is not left
// fuller than before. MMS_SMALL_DISK names a 1 MiB file system the test command mounts (as root).
TEST_F(WindowsTest, FailedCopyOnAFullDiskLeavesNoTemporary)
{
    const char* smallDisk = std::getenv("MMS_SMALL_DISK");
    ULARGE_INTEGER total{};
    const std::wstring folder = smallDisk ? L"Z:" + fs::path(smallDisk).wstring() : L"";
    if (!smallDisk || !::GetDiskFreeSpaceExW(folder.c_str(), nullptr, &total, nullptr) ||
        total.QuadPart > (4u << 20))
        GTEST_SKIP() << "no small disk mounted (MMS_SMALL_DISK; mounting one takes root)";
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    for (const auto& entry : fs::directory_iterator("."))
        fs::remove(entry.path());
    const Bytes original = MakeLeague(700 * 1024, SomeMode);
    WriteFile(LeagueFileName, original);

    std::error_code code;
    try {
        SwitchManagerMode(LeagueState::ManagerModeOn);
    } catch (const LeagueError& error) {
        code = error.code();
    }
    const auto entries = FolderEntries();
    const auto league = ReadFile(LeagueFileName);
    fs::remove(LeagueFileName);
    fs::current_path(previous);

    EXPECT_TRUE(code.value() == ERROR_DISK_FULL || code.value() == ERROR_HANDLE_DISK_FULL)
        << code.value();
    EXPECT_EQ(entries, std::set<std::string>{LeagueFileName});
    EXPECT_EQ(league, original);
}

// A scanner or a sync client that opens a file the program has just written, for a moment: the
// program waits for it instead of failing, for about a second. One that lets others delete the
// file does not stop the deletion, which then waits for it to let go: until then the file is
// still there, and the switch must not say it is gone.
class SideFileHeldTest : public ::testing::TestWithParam<const wchar_t*> {
protected:
    ScopedLeagueFolder folder_;
    const Bytes side_{SomeMode.begin(), SomeMode.end()};
};

TEST_P(SideFileHeldTest, DeletionWaitsForAHolderThatLetsGoWithinASecond)
{
    WriteFile(ModeBytesFileName, side_);
    HeldByAnotherProcess scanner(ModeBytesFileName, GetParam());
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        scanner.Release();
    });
    EXPECT_NO_THROW(DeleteModeBytes());
    letGo.join();
    EXPECT_EQ(FolderEntries(), std::set<std::string>{});
}

TEST_P(SideFileHeldTest, HeldLongerThanASecondIsReported)
{
    WriteFile(ModeBytesFileName, side_);
    HeldByAnotherProcess holder(ModeBytesFileName, GetParam());
    try {
        DeleteModeBytes();
        ADD_FAILURE() << "said it deleted a side file another program holds";
    } catch (const LeagueError& error) {
        EXPECT_TRUE(error.code().value() == ERROR_SHARING_VIOLATION ||
                    error.code().value() == ERROR_ACCESS_DENIED)
            << error.what();
    }
    holder.Release();
}

INSTANTIATE_TEST_SUITE_P(Sharing, SideFileHeldTest,
                         ::testing::Values(L"read-write", L"read-write-delete"));

// The side file is the program's own: marked read-only (by a copy tool, or the player), it still
// goes when manager mode is switched on, or every later run would fail on it for good.
TEST_F(WindowsTest, ReadOnlySideFileIsDeletedBySwitchingOn)
{
    const Bytes original = MakeLeague(2000, SomeMode);
    WriteFile(LeagueFileName, original);
    SwitchManagerMode(LeagueState::ManagerModeOn);
    ASSERT_TRUE(::SetFileAttributesW(L"MM_Temp.dat", FILE_ATTRIBUTE_READONLY));

    EXPECT_EQ(SwitchManagerMode(LeagueState::ManagerModeOff), SwitchResult::TurnedOn);

    EXPECT_EQ(FolderEntries(), (std::set<std::string>{LeagueFileName, BackupFileName}));
    EXPECT_EQ(ReadFile(LeagueFileName), original);
}

TEST_F(WindowsTest, BackupMovedIntoPlaceOnceAScannerLetsGoOfIt)
{
    // Large enough that the scanner finds the temporary while it is written; it holds it from
    // then until 300 ms after it is whole, past the program's move into place.
    constexpr std::size_t Size = 16 << 20;
    const Bytes original = MakeLeague(Size, SomeMode);
    WriteFile(LeagueFileName, original);
    HeldByAnotherProcess scanner(std::string(BackupFileName) + ".partial",
                                 L"scan " + std::to_wstring(Size) + L" 300");

    EXPECT_EQ(SwitchManagerMode(LeagueState::ManagerModeOn), SwitchResult::TurnedOff);

    EXPECT_EQ(scanner.ExitStatus(), 0u) << "the scanner never held the temporary";
    EXPECT_EQ(ReadFile(BackupFileName), original);
    EXPECT_EQ(ModeBytesOf(*ReadFile(LeagueFileName)), ModeBytes{});
    EXPECT_EQ(FolderEntries(),
              (std::set<std::string>{LeagueFileName, ModeBytesFileName, BackupFileName}));
}

TEST_F(WindowsTest, ErrorsCarryTheSystemsNumberAndDescription)
{
    try {
        ReadLeagueHead();
        FAIL() << "read a league that is not there";
    } catch (const LeagueError& error) {
        EXPECT_EQ(error.code().value(), ERROR_FILE_NOT_FOUND);
        const std::string description = error.what();
        EXPECT_EQ(description.rfind("Could not open \"League.dat\": ", 0), 0u) << description;
        EXPECT_GT(description.size(), std::string("Could not open \"League.dat\": ").size());
    }
}

} // namespace
