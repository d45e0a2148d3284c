// What only Windows has: hidden and system files, and share modes that another process can hold.
#include "gtest_support.h"
#include "league/league_folder.h"
#include "league/manager_mode_switch.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace LeagueFolder;
using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

constexpr ModeBytes SomeMode{0x11, 0x22, 0x33, 0x44, 0x55};

using WindowsTest = LeagueFolderTest;

TEST_F(WindowsTest, HiddenOrSystemLeagueCountsAsAbsent)
{
    for (const DWORD attribute : {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
        WriteFile(LeagueFileName, MakeLeague(2000, SomeMode));
        ASSERT_TRUE(::SetFileAttributesW(L"League.dat", attribute));
        EXPECT_FALSE(FileExists(LeagueFileName));
        EXPECT_EQ(DetectLeagueState(), LeagueState::LeagueMissing);
        ASSERT_TRUE(::SetFileAttributesW(L"League.dat", FILE_ATTRIBUTE_NORMAL));
        EXPECT_TRUE(FileExists(LeagueFileName));
    }
}

// Another process that holds a league open (see hold_file.cpp), for the life of the object.
class HeldByAnotherProcess {
public:
    HeldByAnotherProcess(const fs::path& file, const wchar_t* sharing)
        : marker_(fs::temp_directory_path() / ("held-" + std::to_string(::GetCurrentProcessId())))
    {
        wchar_t self[MAX_PATH];
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        const fs::path helper = fs::path(self).parent_path() / "hold_file.exe";
        std::wstring command = L"\"" + helper.wstring() + L"\" \"" + fs::absolute(file).wstring() +
                               L"\" \"" + marker_.wstring() + L"\" " + sharing;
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
        std::error_code ignored;
        fs::remove(marker_, ignored);
        ::WaitForSingleObject(process_.hProcess, 10000);
        ::CloseHandle(process_.hProcess);
        ::CloseHandle(process_.hThread);
    }

private:
    fs::path marker_;
    PROCESS_INFORMATION process_{};
};

// A game that shares nothing shuts the program out; one that lets others read is shut out by the
// program's own share mode, which denies other readers.
class HeldLeagueTest : public ::testing::TestWithParam<const wchar_t*> {
    ScopedLeagueFolder folder_;
};

TEST_P(HeldLeagueTest, GivesTheSharingErrorAndChangesNothing)
{
    const Bytes original = MakeLeague(2000, SomeMode);
    WriteFile(LeagueFileName, original);
    {
        const HeldByAnotherProcess game(LeagueFileName, GetParam());
        const auto expectSharingError = [](auto operation) {
            try {
                operation();
                ADD_FAILURE() << "the league was opened while another process holds it";
            } catch (const LeagueError& error) {
                EXPECT_EQ(error.code().value(), ERROR_SHARING_VIOLATION);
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

TEST_F(WindowsTest, SecondCopyIsRefusedWhileAnotherHoldsTheFolder)
{
    const Bytes original = MakeLeague(2000, SomeMode);
    WriteFile(LeagueFileName, original);
    {
        const HeldByAnotherProcess otherCopy("-", L"folder-lock");
        try {
            SwitchManagerMode(LeagueState::ManagerModeOn);
            FAIL() << "the switch ran while another copy held the folder";
        } catch (const LeagueError& error) {
            EXPECT_EQ(error.code().value(), ERROR_LOCK_VIOLATION);
            EXPECT_STREQ(error.what(), "The league folder is in use by another copy of this "
                                       "program. Close it and try again.");
        }
    }
    EXPECT_EQ(FolderEntries(), std::set<std::string>{LeagueFileName});
    EXPECT_EQ(ReadFile(LeagueFileName), original);
    // Once the other copy has let go, the switch runs.
    EXPECT_EQ(SwitchManagerMode(LeagueState::ManagerModeOn), SwitchResult::TurnedOff);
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
