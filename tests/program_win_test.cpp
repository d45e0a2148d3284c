// The built program, manager-mode-switch.exe, started in a league folder as a player starts it and
// driven from this process: its window found by its title, its button clicked, the folder's files
// and its exit status checked.
#include "accessible_win.h"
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

// The folder of this test program.
fs::path TestsFolder()
{
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path();
}

const fs::path BuiltProgram = TestsFolder().parent_path() / "app" / "manager-mode-switch.exe";

// The program, started in the working directory; ended by force if a test leaves it running.
class Program {
public:
    explicit Program(const fs::path& program = BuiltProgram)
    {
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
        EXPECT_EQ(AccessibleClientAreaOf(window).role, ROLE_SYSTEM_DIALOG);
        EXPECT_EQ(AccessibleIdentityProblems(window), "") << "asked from another process";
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

// Tells Wine, for the program only and while it lives, to prefer the DLLs of these names found in
// the program's folder to its own, as Windows does for every DLL that is not a KnownDLL. (Wine
// takes WINEDLLOVERRIDES from where it started, not from the environment a program passes on.)
class WinePrefersDllsBesideTheProgram {
public:
    explicit WinePrefersDllsBesideTheProgram(std::initializer_list<const wchar_t*> names)
    {
        for (const wchar_t* name : names) {
            const wchar_t order[] = L"native,builtin";
            EXPECT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, (Key + L"\\DllOverrides").c_str(), name,
                                        REG_SZ, order, sizeof order),
                      ERROR_SUCCESS);
        }
    }
    ~WinePrefersDllsBesideTheProgram() { ::RegDeleteTreeW(HKEY_CURRENT_USER, Key.c_str()); }

private:
    const std::wstring Key = L"Software\\Wine\\AppDefaults\\manager-mode-switch.exe";
};

// Players copy the program into the league folder and start it there, and a league folder may come
// from a stranger with DLLs named after those the window loads. Wine is told to prefer a DLL found
// in the program's folder to its own, as Windows does for any DLL that is not a KnownDLL.
TEST_F(ProgramTest, DllsPlantedInTheLeagueFolderNeverRun)
{
    // Not here: version.dll and imm32.dll, which Wine's own DLLs load by name before the program's
    // first instruction (imm32.dll is a KnownDLL on Windows).
    // rsaenh.dll, crypt32.dll and bcrypt.dll: what the stack protector's start-up loads through
    // CryptAcquireContext, before the program's first instruction, unless it is set up otherwise.
    const char* planted[] = {"uxtheme.dll",  "dwmapi.dll",  "msimg32.dll",
                             "comctl32.dll", "oleacc.dll",  "uiautomationcore.dll",
                             "rsaenh.dll",   "crypt32.dll", "bcrypt.dll"};
    for (const char* dll : planted)
        fs::copy_file(TestsFolder() / "planted" / dll, dll);
    fs::copy_file(BuiltProgram, "manager-mode-switch.exe");
    const Bytes withMode = MakeLeague(5000, Mode);
    WriteFile(LeagueFileName, withMode);
    const WinePrefersDllsBesideTheProgram preferPlanted{
        L"uxtheme",          L"dwmapi", L"msimg32", L"comctl32", L"oleacc",
        L"uiautomationcore", L"rsaenh", L"crypt32", L"bcrypt"};
    {
        const Program program(fs::current_path() / "manager-mode-switch.exe");
        const HWND window = program.WindowTitled(L"Turn Off Manager Mode?");
        ASSERT_TRUE(window);
        EXPECT_EQ(AccessibleClientAreaOf(window).role,
                  ROLE_SYSTEM_DIALOG); // as a screen reader asks
        Click(ControlsOf(window).cmdZarbo);
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.ExitStatus(), 0u);
    }
    for (const std::string& entry : FolderEntries())
        EXPECT_NE(entry.rfind("planted ", 0), 0u) << entry << ": a planted DLL ran";
    EXPECT_EQ(ReadFile(LeagueFileName), MakeLeague(5000, {}));
    EXPECT_EQ(ReadFile(ModeBytesFileName), Bytes(Mode.begin(), Mode.end()));
    EXPECT_EQ(ReadFile(BackupFileName), withMode);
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
        L"Error 20001: \"League.dat\" is only 1,499 bytes long, but a league file holds at least "
        L"1,500 bytes. It may be damaged or not a league file at all; it was left untouched.");
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(program.ExitStatus(), 1u);
    EXPECT_EQ(FolderEntries(), std::set<std::string>{LeagueFileName});
    EXPECT_EQ(ReadFile(LeagueFileName), shortLeague);
}

} // namespace
