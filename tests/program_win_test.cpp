// The built program, manager-mode-switch.exe, started in a league folder as a player starts it and
// driven from this process: its window found by its title, its button clicked, the folder's files
// and its exit status checked.
#include "gtest_support.h"
#include "league/league_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace LeagueFolder;
using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

constexpr ModeBytes Mode{0x4D, 0x01, 0x00, 0xFF, 0x7E};

std::wstring TextOf(HWND window)
{
    wchar_t text[1024] = {};
    ::GetWindowTextW(window, text, 1024);
    return text;
}

// The program, started in the working directory; ended by force if a test leaves it running.
class Program {
public:
    Program()
    {
        wchar_t self[MAX_PATH];
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        const fs::path program =
            fs::path(self).parent_path().parent_path() / "app" / "manager-mode-switch.exe";
        std::wstring command = L"\"" + program.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              fs::current_path().c_str(), &startup, &process_))
            throw std::runtime_error("could not start manager-mode-switch.exe");
    }
    ~Program()
    {
        if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
            ::TerminateProcess(process_.hProcess, 99);
        ::CloseHandle(process_.hProcess);
        ::CloseHandle(process_.hThread);
    }

    // The program's top-level window of that title, once it is shown.
    HWND WindowTitled(const wchar_t* title) const
    {
        for (int waited = 0; waited < 3000; ++waited) {
            for (HWND window = ::FindWindowW(nullptr, title); window;
                 window = ::FindWindowExW(nullptr, window, nullptr, title)) {
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                if (owner == process_.dwProcessId && ::IsWindowVisible(window))
                    return window;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return nullptr;
    }

    // The program's exit status, once it has ended; 259 if it is still running after a while.
    DWORD ExitStatus() const
    {
        ::WaitForSingleObject(process_.hProcess, 20000);
        DWORD status = STILL_ACTIVE;
        ::GetExitCodeProcess(process_.hProcess, &status);
        return status;
    }

    DWORD ProcessId() const { return process_.dwProcessId; }

private:
    PROCESS_INFORMATION process_{};
};

struct Controls {
    HWND lblTop = nullptr, lblBottom = nullptr, cmdZarbo = nullptr;
};

// The window's controls, in the order it makes them: the button, then the two labels.
Controls ControlsOf(HWND window)
{
    Controls controls;
    controls.cmdZarbo = ::FindWindowExW(window, nullptr, L"Button", nullptr);
    controls.lblTop = ::FindWindowExW(window, nullptr, L"Static", nullptr);
    controls.lblBottom = ::FindWindowExW(window, controls.lblTop, L"Static", nullptr);
    return controls;
}

// Clicks a button of another process and waits until the program has handled the click.
void Click(HWND button)
{
    DWORD_PTR ignored;
    ::SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, 20000, &ignored);
}

using ProgramTest = LeagueFolderTest;

TEST_F(ProgramTest, SwitchesOffThenOnAndEndsWithStatusZero)
{
    const Bytes withMode = MakeLeague(5000, Mode);
    WriteFile(LeagueFileName, withMode);
    {
        const Program program;
        const HWND window = program.WindowTitled(L"Turn Off Manager Mode?");
        ASSERT_TRUE(window);
        const Controls controls = ControlsOf(window);
        EXPECT_EQ(TextOf(controls.cmdZarbo), L"Turn Off Manager Mode?");
        Click(controls.cmdZarbo);
        EXPECT_EQ(TextOf(controls.lblTop), L"Finished! Now you can exit and go make those edits.");
        EXPECT_EQ(TextOf(controls.cmdZarbo), L"Exit");
        ::Sleep(::GetDoubleClickTime() + 50); // the player reads "Finished!" before clicking Exit
        ::PostMessageW(controls.cmdZarbo, BM_CLICK, 0, 0);
        EXPECT_EQ(program.ExitStatus(), 0u);
    }
    EXPECT_EQ(ReadFile(LeagueFileName), MakeLeague(5000, {}));
    EXPECT_EQ(ReadFile(ModeBytesFileName), Bytes(Mode.begin(), Mode.end()));
    EXPECT_EQ(ReadFile(BackupFileName), withMode);
    {
        const Program program;
        const HWND window = program.WindowTitled(L"Turn On Manager Mode?");
        ASSERT_TRUE(window);
        const Controls controls = ControlsOf(window);
        Click(controls.cmdZarbo);
        EXPECT_EQ(TextOf(controls.lblTop),
                  L"Finished! Now you can restart QORM and continue playing in manager mode.");
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.ExitStatus(), 0u);
    }
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{LeagueFileName, BackupFileName}));
    EXPECT_EQ(ReadFile(LeagueFileName), withMode);
    EXPECT_EQ(ReadFile(BackupFileName), withMode);
}

TEST_F(ProgramTest, WithoutALeagueItSaysSoAndExitTouchesNothing)
{
    WriteFile(ModeBytesFileName, Bytes(Mode.begin(), Mode.end()));
    const Program program;
    const HWND window = program.WindowTitled(L"file not found");
    ASSERT_TRUE(window);
    const Controls controls = ControlsOf(window);
    EXPECT_EQ(TextOf(controls.lblBottom), L"");
    Click(controls.cmdZarbo);
    EXPECT_EQ(program.ExitStatus(), 0u);
    EXPECT_EQ(FolderEntries(), std::set<std::string>{ModeBytesFileName});
}

BOOL CALLBACK FindMessageBox(HWND window, LPARAM found)
{
    wchar_t windowClass[64] = {};
    ::GetClassNameW(window, windowClass, 64);
    if (std::wstring(windowClass) == L"#32770" && ::IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

TEST_F(ProgramTest, FailedSwitchShowsTheErrorAndEndsWithStatusOne)
{
    const Bytes shortLeague = MakeLeague(1499, Mode);
    WriteFile(LeagueFileName, shortLeague);
    const Program program;
    const HWND window = program.WindowTitled(L"Turn Off Manager Mode?");
    ASSERT_TRUE(window);
    ::PostMessageW(ControlsOf(window).cmdZarbo, BM_CLICK, 0, 0);

    HWND box = nullptr;
    const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
    for (int waited = 0; !box && waited < 2000; ++waited) {
        ::EnumThreadWindows(thread, FindMessageBox, reinterpret_cast<LPARAM>(&box));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(box);
    EXPECT_EQ(
        TextOf(::GetDlgItem(box, 0xFFFF)),
        L"Error 1: \"League.dat\" is only 1,499 bytes long, but a league file holds at least "
        L"1,500 bytes. It may be damaged or not a league file at all; it was left untouched.");
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(program.ExitStatus(), 1u);
    EXPECT_EQ(FolderEntries(), std::set<std::string>{LeagueFileName});
    EXPECT_EQ(ReadFile(LeagueFileName), shortLeague);
}

} // namespace
