// The Win32 window in-process, under Wine on a virtual display, over real league folders. Run once
// per DPI the test prefix is set to (MMS_TEST_DPI, 96 when unset): everything must scale with it.
#include "accessible_win.h"
#include "gtest_support.h"
#include "league/league_folder.h"
#include "league/windows_text.h"
#include "ui/main_window_win.h"
#include "ui/window_design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace LeagueFolder;
using namespace TestSupport;
using namespace WindowDesign;
using WindowsText::Utf8;

namespace {

constexpr ModeBytes Mode{0x4D, 0x01, 0x00, 0xFF, 0x7E};

int ExpectedDpi()
{
    const char* dpi = std::getenv("MMS_TEST_DPI");
    return dpi ? std::atoi(dpi) : 96;
}

std::string TextOf(HWND window)
{
    wchar_t text[1024] = {};
    ::GetWindowTextW(window, text, 1024);
    return Utf8(text);
}

Texts TextsOf(const frmZarbo& form)
{
    return {TextOf(form.window), TextOf(form.lblTop), TextOf(form.lblBottom),
            TextOf(form.cmdZarbo)};
}

// A control's rectangle in its window's client area.
Rect RectOf(HWND control)
{
    RECT rect;
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

struct DrawnFont {
    std::string requestedFace, drawnFace;
    int requestedHeight, em, weight;
};

// The font a control draws with: the face it asked for, and what the system made of it.
DrawnFont FontOf(HWND control)
{
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW requested{};
    ::GetObjectW(font, sizeof requested, &requested);
    const HDC dc = ::GetDC(control);
    const HGDIOBJ previous = ::SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    ::GetTextFaceW(dc, LF_FACESIZE, face);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, previous);
    ::ReleaseDC(control, dc);
    return {Utf8(requested.lfFaceName), Utf8(face), static_cast<int>(requested.lfHeight),
            metrics.tmHeight - metrics.tmInternalLeading, metrics.tmWeight};
}

void Prepare(LeagueState state)
{
    switch (state) {
    case LeagueState::LeagueMissing:
        WriteFile(ModeBytesFileName, Bytes(Mode.begin(), Mode.end()));
        break;
    case LeagueState::ManagerModeOn:
        WriteFile(LeagueFileName, MakeLeague(3000, Mode));
        break;
    case LeagueState::ManagerModeOff:
        WriteFile(LeagueFileName, MakeLeague(3000, {}));
        WriteFile(ModeBytesFileName, Bytes(Mode.begin(), Mode.end()));
        break;
    }
}

void CALLBACK GiveUp(HWND, UINT, UINT_PTR, DWORD)
{
    ::PostQuitMessage(99);
}

// Runs the window's message loop over what is already queued for it; a hung loop fails the test
// (status 99) instead of hanging it.
int RunLoop(frmZarbo& form)
{
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20000, GiveUp);
    const int status = RunMessageLoop(form);
    ::KillTimer(nullptr, timer);
    return status;
}

// Finds the message box the program shows, reads its text and dismisses it, from another thread
// while the program's thread sits in the box's modal loop.
class MessageBoxReader {
public:
    MessageBoxReader() : programThread_(::GetCurrentThreadId()), thread_([this] { Watch(); }) {}
    ~MessageBoxReader() { Finish(); }
    std::string Text()
    {
        Finish();
        return text_;
    }
    bool HadErrorIcon()
    {
        Finish();
        return errorIcon_;
    }

private:
    void Finish()
    {
        if (thread_.joinable())
            thread_.join();
    }
    void Watch()
    {
        for (int waited = 0; waited < 2000 && text_.empty(); ++waited) {
            ::EnumThreadWindows(programThread_, FoundWindow, reinterpret_cast<LPARAM>(this));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    static BOOL CALLBACK FoundWindow(HWND window, LPARAM self)
    {
        wchar_t windowClass[64] = {};
        ::GetClassNameW(window, windowClass, 64);
        if (std::wstring(windowClass) != L"#32770" || !::IsWindowVisible(window))
            return TRUE;
        auto& reader = *reinterpret_cast<MessageBoxReader*>(self);
        ::EnumChildWindows(window, FoundChild, self);
        reader.text_ = TextOf(::GetDlgItem(window, 0xFFFF));
        ::PostMessageW(window, WM_COMMAND, IDOK, 0);
        return FALSE;
    }
    static BOOL CALLBACK FoundChild(HWND child, LPARAM self)
    {
        if ((::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            reinterpret_cast<MessageBoxReader*>(self)->errorIcon_ =
                reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0)) ==
                ::LoadIconW(nullptr, IDI_ERROR);
        return TRUE;
    }

    DWORD programThread_;
    std::string text_;
    bool errorIcon_ = false;
    std::thread thread_;
};

using Win32WindowTest = LeagueFolderTest;

// The window's own words, written out here rather than taken from the code that shows them.
const std::string Instructions =
    "Before clicking the button below, you should exit QORM if it is running. Next, after this "
    "utility exits, you may then restart QORM. You should run this program again after you finish "
    "making edits in QORM, BEFORE continuing to play games.";

TEST_F(Win32WindowTest, ShowsTheTextsOfTheStateFoundAndTouchesNoFile)
{
    const std::pair<LeagueState, Texts> cases[] = {
        {LeagueState::LeagueMissing,
         {"file not found",
          "Can't find the league.dat file. You MUST run this program from within the league "
          "folder or it won't work.",
          "", "Exit"}},
        {LeagueState::ManagerModeOn,
         {"Turn Off Manager Mode?", Instructions,
          "You might want to back up your league first before using this program just in case "
          "something goes wrong.",
          "Turn Off Manager Mode?"}},
        {LeagueState::ManagerModeOff,
         {"Turn On Manager Mode?", Instructions, "", "Turn On Manager Mode?"}},
    };
    for (const auto& [state, texts] : cases) {
        const ScopedLeagueFolder folder;
        Prepare(state);
        const auto entries = FolderEntries();

        const auto form = CreateMainWindow(::GetModuleHandleW(nullptr));

        EXPECT_EQ(form->steps.state, state);
        EXPECT_EQ(TextsOf(*form), texts) << "state " << static_cast<int>(state);
        EXPECT_EQ(FolderEntries(), entries);
    }
}

TEST_F(Win32WindowTest, LayoutAndFontsScaleWithTheDpi)
{
    const int dpi = ExpectedDpi();
    const auto form = CreateMainWindow(::GetModuleHandleW(nullptr));
    ShowMainWindow(*form);
    ASSERT_EQ(static_cast<int>(form->dpi), dpi) << "the test prefix's LogPixels did not apply";

    RECT client;
    ::GetClientRect(form->window, &client);
    EXPECT_EQ(client.right, Scaled(321, dpi));
    EXPECT_EQ(client.bottom, Scaled(305, dpi));
    if (dpi == 144) {
        EXPECT_EQ(client.right, 482);
        EXPECT_EQ(client.bottom, 458);
    }
    EXPECT_EQ(RectOf(form->lblTop), Scaled(Rect{16, 16, 289, 113}, dpi));
    EXPECT_EQ(RectOf(form->lblBottom), Scaled(Rect{16, 144, 289, 73}, dpi));
    EXPECT_EQ(RectOf(form->cmdZarbo), Scaled(Rect{48, 240, 217, 49}, dpi));

    // Fixed size, and the client area in the middle of the work area.
    const LONG style = ::GetWindowLongW(form->window, GWL_STYLE);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    POINT centre{client.right / 2, client.bottom / 2};
    ::ClientToScreen(form->window, &centre);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(form->window, MONITOR_DEFAULTTONEAREST), &monitor);
    EXPECT_LE(std::abs(centre.x - (monitor.rcWork.left + monitor.rcWork.right) / 2), 1);
    EXPECT_LE(std::abs(centre.y - (monitor.rcWork.top + monitor.rcWork.bottom) / 2), 1);

    // 12 pt: the characters' height (the em) asked for exactly, drawn to the pixel (a scalable
    // font's metrics may round it by one).
    const int em = FontPixelHeight(12, dpi);
    for (const HWND label : {form->lblTop, form->lblBottom}) {
        const DrawnFont font = FontOf(label);
        EXPECT_EQ(font.requestedFace, "Times New Roman");
        EXPECT_EQ(font.requestedHeight, -em);
        EXPECT_LE(std::abs(font.em - em), 1) << font.drawnFace;
        EXPECT_EQ(font.weight, 400);
        EXPECT_EQ(::GetWindowLongW(label, GWL_STYLE) & SS_TYPEMASK, SS_LEFT); // wraps at words
    }
    // MS Sans Serif where it has the size, crisp; its TrueType successor where it lacks it.
    const DrawnFont button = FontOf(form->cmdZarbo);
    EXPECT_EQ(button.requestedHeight, -em);
    EXPECT_EQ(button.weight, 700);
    if (button.requestedFace == "MS Sans Serif") {
        EXPECT_EQ(button.drawnFace, "MS Sans Serif");
        EXPECT_EQ(button.em, em) << "a bitmap size scaled";
    } else {
        EXPECT_EQ(button.requestedFace, "Microsoft Sans Serif");
        EXPECT_LE(std::abs(button.em - em), 1) << button.drawnFace;
    }
    // The test prefix has Wine's MS Sans Serif, which holds the 96-dpi size of 12 pt but not the
    // 144-dpi one: both ways are taken.
    if (dpi == 96) {
        EXPECT_EQ(button.requestedFace, "MS Sans Serif");
    } else if (dpi == 144) {
        EXPECT_EQ(button.requestedFace, "Microsoft Sans Serif");
    }

    // The button is the default one and holds the focus.
    EXPECT_EQ(::GetFocus(), form->cmdZarbo);
    EXPECT_EQ(::GetWindowLongW(form->cmdZarbo, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
}

TEST_F(Win32WindowTest, MovingToAMonitorOfAnotherDpiLaysTheWindowOutAgain)
{
    const auto form = CreateMainWindow(::GetModuleHandleW(nullptr));
    ShowMainWindow(*form);
    const int dpi = ExpectedDpi() == 96 ? 144 : 96;
    RECT suggested{10, 20, 10 + Scaled(400, dpi), 20 + Scaled(400, dpi)};

    ::SendMessageW(form->window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&suggested));

    RECT client;
    ::GetClientRect(form->window, &client);
    EXPECT_EQ(client.right, Scaled(321, dpi));
    EXPECT_EQ(client.bottom, Scaled(305, dpi));
    EXPECT_EQ(RectOf(form->cmdZarbo), Scaled(Rect{48, 240, 217, 49}, dpi));
    EXPECT_EQ(FontOf(form->lblTop).requestedHeight, -FontPixelHeight(12, dpi));
    EXPECT_EQ(FontOf(form->cmdZarbo).requestedHeight, -FontPixelHeight(12, dpi));
    RECT frame;
    ::GetWindowRect(form->window, &frame);
    EXPECT_EQ(frame.left, 10);
    EXPECT_EQ(frame.top, 20);
}

TEST_F(Win32WindowTest, EveryTextFitsItsControl)
{
    const auto form = CreateMainWindow(::GetModuleHandleW(nullptr));
    // Whether `text` drawn in `control`'s font fits within `room` (client area less a margin).
    const auto fits = [](HWND control, const std::string& text, UINT format, int margin) {
        const std::wstring wide(text.begin(), text.end());
        RECT room;
        ::GetClientRect(control, &room);
        RECT drawn{0, 0, room.right - margin, 0};
        const HDC dc = ::GetDC(control);
        const HGDIOBJ previous =
            ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
        ::DrawTextW(dc, wide.c_str(), -1, &drawn, format | DT_CALCRECT | DT_NOPREFIX);
        ::SelectObject(dc, previous);
        ::ReleaseDC(control, dc);
        return drawn.right <= room.right - margin && drawn.bottom <= room.bottom;
    };
    const Texts design = DesignTexts();
    const Texts missing = TextsFor(LeagueState::LeagueMissing);
    for (const std::string& text :
         {design.top, missing.top, TextsAfterSwitch(design, SwitchResult::TurnedOff).top,
          TextsAfterSwitch(design, SwitchResult::TurnedOn).top})
        EXPECT_TRUE(fits(form->lblTop, text, DT_WORDBREAK, 0)) << text;
    EXPECT_TRUE(fits(form->lblBottom, design.bottom, DT_WORDBREAK, 0)) << design.bottom;
    // The button's caption clear of its border on both sides.
    for (const std::string& caption :
         {design.caption, TextsFor(LeagueState::ManagerModeOff).caption, missing.caption})
        EXPECT_TRUE(fits(form->cmdZarbo, caption, DT_SINGLELINE, 8)) << caption;
}

// While the switch runs, the player's input is dropped before it reaches the window: a drag of the
// title bar, let through, would enter Windows' move loop and hold the switch until let go. Input
// waiting when the button is clicked is run with the switch's own messages; the window records
// any that reaches it meanwhile.
namespace InputWatch {
frmZarbo* form = nullptr;
WNDPROC original = nullptr;
std::vector<UINT> reached;
LRESULT CALLBACK Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool input = (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
                       (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
                       (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
    if (input && form && form->steps.switching)
        reached.push_back(message);
    return ::CallWindowProcW(original, window, message, wParam, lParam);
}
} // namespace InputWatch

TEST_F(Win32WindowTest, InputDuringTheSwitchNeverReachesTheWindow)
{
    Prepare(LeagueState::ManagerModeOn);
    const auto form = CreateMainWindow(::GetModuleHandleW(nullptr));
    ShowMainWindow(*form);
    InputWatch::form = form.get();
    InputWatch::reached.clear();
    InputWatch::original = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
        form->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&InputWatch::Record)));
    // Harmless ones: a title-bar drag itself would hold the test in the move loop if let through.
    ::PostMessageW(form->window, WM_KEYDOWN, VK_F5, 0);
    ::PostMessageW(form->window, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    ::PostMessageW(form->window, WM_NCMOUSEMOVE, HTCAPTION, MAKELPARAM(5, 5));

    ::SendMessageW(form->cmdZarbo, BM_CLICK, 0, 0);

    ::SetWindowLongPtrW(form->window, GWLP_WNDPROC,
                        reinterpret_cast<LONG_PTR>(InputWatch::original));
    InputWatch::form = nullptr;
    EXPECT_EQ(InputWatch::reached, std::vector<UINT>{});
    EXPECT_EQ(TextOf(form->lblTop), "Finished! Now you can exit and go make those edits.");
}

TEST_F(Win32WindowTest, ClickSwitchesAndShowsTheFinishedText)
{
    for (const bool switchOff : {true, false}) {
        const ScopedLeagueFolder folder;
        const Bytes withMode = MakeLeague(3000, Mode);
        const Bytes withoutMode = MakeLeague(3000, {});
        const Bytes side(Mode.begin(), Mode.end());
        Prepare(switchOff ? LeagueState::ManagerModeOn : LeagueState::ManagerModeOff);
        const auto form = CreateMainWindow(::GetModuleHandleW(nullptr));
        ShowMainWindow(*form);
        const Texts before = TextsOf(*form);

        ::SendMessageW(form->cmdZarbo, BM_CLICK, 0, 0);

        const Texts finished{
            before.title,
            switchOff ? "Finished! Now you can exit and go make those edits."
                      : "Finished! Now you can restart QORM and continue playing in manager mode.",
            "", "Exit"};
        EXPECT_EQ(TextsOf(*form), finished);
        EXPECT_EQ(TextOf(form->window), before.title);
        EXPECT_EQ(ReadFile(LeagueFileName), switchOff ? withoutMode : withMode);
        EXPECT_EQ(ReadFile(ModeBytesFileName), switchOff ? std::optional(side) : std::nullopt);
        EXPECT_EQ(ReadFile(BackupFileName), switchOff ? withMode : withoutMode);
    }
}

int RunLoopFor(frmZarbo& form, UINT milliseconds);

std::vector<std::pair<HWND, LONG>> NameChanges;

void CALLBACK NoteNameChange(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG, DWORD, DWORD)
{
    NameChanges.emplace_back(window, object);
}

// What a screen reader is given: a dialog whose labels come before the button in the window's
// order, the focus on the button, and after a switch the event that the upper label's text has
// changed.
TEST_F(Win32WindowTest, ScreenReadersMeetTheInstructionsFirstAndHearTheFinishedText)
{
    const ScopedLeagueFolder folder;
    Prepare(LeagueState::ManagerModeOn);
    const auto form = CreateMainWindow(::GetModuleHandleW(nullptr));
    ShowMainWindow(*form);
    const HWND first = ::GetWindow(form->window, GW_CHILD);
    EXPECT_EQ(first, form->lblTop);
    EXPECT_EQ(::GetWindow(first, GW_HWNDNEXT), form->lblBottom);
    EXPECT_EQ(::GetWindow(form->lblBottom, GW_HWNDNEXT), form->cmdZarbo);
    EXPECT_EQ(::GetFocus(), form->cmdZarbo);
    const AccessibleClientArea area = AccessibleClientAreaOf(form->window);
    EXPECT_EQ(area.role, ROLE_SYSTEM_DIALOG);
    EXPECT_EQ(area.children, 3); // the system's own answer for the rest: its three controls
    EXPECT_EQ(AccessibleIdentityProblems(form->window), "");

    NameChanges.clear();
    const HWINEVENTHOOK hook =
        ::SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr, NoteNameChange,
                          ::GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_TRUE(hook);
    ::SendMessageW(form->cmdZarbo, BM_CLICK, 0, 0);
    EXPECT_EQ(RunLoopFor(*form, 200), -1);
    ::UnhookWinEvent(hook);

    EXPECT_NE(std::find(NameChanges.begin(), NameChanges.end(),
                        std::pair<HWND, LONG>(form->lblTop, OBJID_CLIENT)),
              NameChanges.end())
        << NameChanges.size() << " name changes, none of the upper label's text";
    EXPECT_EQ(TextOf(form->lblTop), "Finished! Now you can exit and go make those edits.");
}

// A long first backup: while the copy runs, the window answers the system within half a second (the
// way Windows tests for a hung window), shows how far the copy is, and takes no click, key or
// close; the switch happens once and the window then shows "Finished!". The test command runs it
// in the folder MMS_SLOW_FOLDER, with every write to the backup's temporary there held back 50 ms
// by strace, so that the copy of this 64 MiB league takes seconds on any disk.
TEST_F(Win32WindowTest, LongFirstBackupKeepsTheWindowAnswering)
{
    const char* slowFolder = std::getenv("MMS_SLOW_FOLDER");
    if (!slowFolder)
        GTEST_SKIP() << "needs its writes slowed: the test command runs it under strace";
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::remove_all(slowFolder);
    std::filesystem::create_directories(slowFolder);
    std::filesystem::current_path(slowFolder);
    struct Back {
        std::filesystem::path to;
        ~Back() { std::filesystem::current_path(to); }
    } back{previous};
    WriteFile(LeagueFileName, MakeLeague(3000, Mode));
    // Most of it never written, so that it takes no time to make.
    std::filesystem::resize_file(LeagueFileName, std::uintmax_t{64} << 20);
    const auto form = CreateMainWindow(::GetModuleHandleW(nullptr));
    ShowMainWindow(*form);
    std::atomic<bool> done{false};
    std::atomic<int> unanswered{0};
    std::set<std::string> progress;
    std::thread prober([&] {
        // Waits for the switch to start, then asks for the lower label's text every 100 ms, and
        // until the progress shows, tries to end the switch early or start another (not later,
        // so that nothing it sends can still be waiting when the switch ends).
        for (int waited = 0; !form->steps.switching && waited < 500; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bool progressShown = false;
        while (form->steps.switching && !done) {
            wchar_t text[256] = {};
            DWORD_PTR ignored = 0;
            if (!::SendMessageTimeoutW(form->lblBottom, WM_GETTEXT, 256,
                                       reinterpret_cast<LPARAM>(text),
                                       SMTO_ABORTIFHUNG | SMTO_BLOCK, 500, &ignored) &&
                form->steps.switching) // once the switch is over, this test's thread stops answering
                ++unanswered;
            progress.insert(WindowsText::Utf8(text));
            progressShown = progressShown || text[0] != L'\0';
            if (!progressShown) {
                ::PostMessageW(form->window, WM_CLOSE, 0, 0);
                ::PostMessageW(form->cmdZarbo, WM_KEYDOWN, VK_ESCAPE, 1);
                ::PostMessageW(form->cmdZarbo, WM_LBUTTONDOWN, MK_LBUTTON, 0);
                ::PostMessageW(form->cmdZarbo, WM_LBUTTONUP, 0, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    const auto started = std::chrono::steady_clock::now();
    ::SendMessageW(form->cmdZarbo, BM_CLICK, 0, 0);
    const auto took = std::chrono::steady_clock::now() - started;
    done = true;
    prober.join();

    EXPECT_GT(took, std::chrono::milliseconds(1500)) << "too short a copy to show anything";
    EXPECT_EQ(unanswered, 0);
    const bool shown = std::any_of(progress.begin(), progress.end(), [](const std::string& text) {
        return text.rfind("Copying League.dat to backup of League.dat: ", 0) == 0 &&
               text.back() == '%';
    });
    EXPECT_TRUE(shown) << "the window never showed how far the copy was";
    EXPECT_EQ(TextOf(form->lblTop), "Finished! Now you can exit and go make those edits.");
    EXPECT_EQ(TextOf(form->lblBottom), "");
    EXPECT_TRUE(::IsWindow(form->window));
    EXPECT_EQ(RunLoopFor(*form, 300), -1) << "a click, key or close during the switch ended it";
    EXPECT_EQ(ReadFile(ModeBytesFileName), Bytes(Mode.begin(), Mode.end()));
    EXPECT_EQ(std::filesystem::file_size(BackupFileName), std::uintmax_t{64} << 20);
}

// A program that holds the side file, not sharing its deletion, for most of a second of a switch
// on: the switch reads the side file, writes the league back, then waits for that program to let go
// before the deletion, and meanwhile the window answers the system at once, as it does during the
// copy. (Without the window's loop between tries, an answer waits for the whole wait.)
TEST_F(Win32WindowTest, WaitForAScannerKeepsTheWindowAnswering)
{
    const Bytes original = MakeLeague(3000, Mode);
    Bytes zeroed = original;
    std::fill_n(zeroed.begin() + ModeBytesOffset, ModeBytesCount, 0);
    WriteFile(LeagueFileName, zeroed);
    WriteFile(ModeBytesFileName, Bytes(Mode.begin(), Mode.end()));
    WriteFile(BackupFileName, original);
    const auto form = CreateMainWindow(::GetModuleHandleW(nullptr));
    ShowMainWindow(*form);
    // Open for writing and sharing reading and writing, so that the switch's read of it goes ahead
    // and only its deletion waits.
    HANDLE held = ::CreateFileW(L"MM_Temp.dat", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    using Clock = std::chrono::steady_clock;
    Clock::time_point letGoAt{};
    std::atomic<bool> done{false};
    std::atomic<int> unanswered{0};
    std::thread prober([&] {
        for (int waited = 0; !form->steps.switching && waited < 500; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const Clock::time_point started = Clock::now();
        while (form->steps.switching && !done) {
            if (held != INVALID_HANDLE_VALUE &&
                Clock::now() - started > std::chrono::milliseconds(700)) {
                letGoAt = Clock::now();
                ::CloseHandle(std::exchange(held, INVALID_HANDLE_VALUE));
            }
            DWORD_PTR ignored = 0;
            if (!::SendMessageTimeoutW(form->window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                       300, &ignored) &&
                form->steps.switching) // once the switch is over, this test's thread stops answering
                ++unanswered;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    ::SendMessageW(form->cmdZarbo, BM_CLICK, 0, 0);
    const Clock::time_point switched = Clock::now();
    done = true;
    prober.join();
    if (held != INVALID_HANDLE_VALUE)
        ::CloseHandle(held);

    EXPECT_NE(letGoAt, Clock::time_point{}) << "the switch ended before the other program let go";
    EXPECT_GT(switched, letGoAt);
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(TextOf(form->lblTop),
              "Finished! Now you can restart QORM and continue playing in manager mode.");
    EXPECT_EQ(ReadFile(LeagueFileName), original);
    EXPECT_FALSE(std::filesystem::exists(ModeBytesFileName));
}

// Return and Space on the focused button click it, through the program's own message loop.
TEST_F(Win32WindowTest, KeyboardClicksTheButton)
{
    for (const WPARAM key : {VK_RETURN, VK_SPACE}) {
        const ScopedLeagueFolder folder;
        Prepare(LeagueState::ManagerModeOn);
        const auto form = CreateMainWindow(::GetModuleHandleW(nullptr));
        ShowMainWindow(*form);
        ASSERT_EQ(::GetFocus(), form->cmdZarbo);

        ::PostMessageW(form->cmdZarbo, WM_KEYDOWN, key, 0);
        ::PostMessageW(form->cmdZarbo, WM_KEYUP, key, 0xC0000001);
        EXPECT_EQ(RunLoopFor(*form, 300), -1);
        ::PostMessageW(form->window, WM_CLOSE, 0, 0);
        EXPECT_EQ(RunLoop(*form), 0);

        EXPECT_EQ(TextOf(form->cmdZarbo), "Exit") << "key " << key;
        EXPECT_TRUE(ReadFile(ModeBytesFileName).has_value()) << "key " << key;
    }
}

void CALLBACK StopLoop(HWND, UINT, UINT_PTR, DWORD)
{
    ::PostQuitMessage(-1);
}

// Runs the window's message loop for `milliseconds`: -1 when the program has not ended by then,
// otherwise its exit status.
int RunLoopFor(frmZarbo& form, UINT milliseconds)
{
    const UINT_PTR timer = ::SetTimer(nullptr, 0, milliseconds, StopLoop);
    const int status = RunMessageLoop(form);
    ::KillTimer(nullptr, timer);
    return status;
}

// The second click of a double-click lands on "Exit", and a held Return repeats after the
// double-click time: neither may end the program before the player has seen "Finished!".
TEST_F(Win32WindowTest, SecondClickOrHeldKeyDoesNotEndTheProgramAtOnce)
{
    for (const bool byHeldReturn : {false, true}) {
        const ScopedLeagueFolder folder;
        Prepare(LeagueState::ManagerModeOn);
        const auto form = CreateMainWindow(::GetModuleHandleW(nullptr));
        ShowMainWindow(*form);

        if (byHeldReturn) {
            ::PostMessageW(form->cmdZarbo, WM_KEYDOWN, VK_RETURN, 1);
            EXPECT_EQ(RunLoopFor(*form, ::GetDoubleClickTime() + 100), -1);
            for (int repeat = 0; repeat < 3; ++repeat)
                ::PostMessageW(form->cmdZarbo, WM_KEYDOWN, VK_RETURN, 1 | (LPARAM{1} << 30));
        } else {
            ::PostMessageW(form->cmdZarbo, BM_CLICK, 0, 0);
            ::PostMessageW(form->cmdZarbo, BM_CLICK, 0, 0);
        }
        EXPECT_EQ(RunLoopFor(*form, 300), -1) << "ended at once; held Return " << byHeldReturn;
        EXPECT_EQ(TextOf(form->lblTop), "Finished! Now you can exit and go make those edits.");
        EXPECT_EQ(ReadFile(ModeBytesFileName), Bytes(Mode.begin(), Mode.end()));

        ::Sleep(::GetDoubleClickTime() + 50);
        ::PostMessageW(form->cmdZarbo, BM_CLICK, 0, 0);
        EXPECT_EQ(RunLoop(*form), 0);
    }
}

TEST_F(Win32WindowTest, ExitAndCloseEndTheProgramWithStatusZeroAndTouchNothing)
{
    enum class Ending { Exit, Close, Escape };
    struct Case {
        const char* what;
        LeagueState folder;
        bool switchFirst;
        Ending ending;
    };
    for (const Case& c :
         {Case{"Exit with no league", LeagueState::LeagueMissing, false, Ending::Exit},
          Case{"Exit after a switch", LeagueState::ManagerModeOn, true, Ending::Exit},
          Case{"close before a switch", LeagueState::ManagerModeOn, false, Ending::Close},
          Case{"close after a switch", LeagueState::ManagerModeOff, true, Ending::Close},
          Case{"Escape before a switch", LeagueState::ManagerModeOff, false, Ending::Escape},
          Case{"Escape with no league", LeagueState::LeagueMissing, false, Ending::Escape},
          Case{"Escape after a switch", LeagueState::ManagerModeOn, true, Ending::Escape}}) {
        const ScopedLeagueFolder folder;
        Prepare(c.folder);
        const auto form = CreateMainWindow(::GetModuleHandleW(nullptr));
        ShowMainWindow(*form);
        if (c.switchFirst) {
            ::SendMessageW(form->cmdZarbo, BM_CLICK, 0, 0);
            ::Sleep(::GetDoubleClickTime() + 50); // the player reads "Finished!"
        }
        const Texts before = TextsOf(*form);
        const auto entries = FolderEntries();
        const auto league = ReadFile(LeagueFileName);

        switch (c.ending) {
        case Ending::Exit:
            ::PostMessageW(form->cmdZarbo, BM_CLICK, 0, 0);
            break;
        case Ending::Close:
            ::PostMessageW(form->window, WM_CLOSE, 0, 0);
            break;
        case Ending::Escape: // to the focus, as the keyboard sends it
            ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
            break;
        }
        EXPECT_EQ(RunLoop(*form), 0) << c.what;

        EXPECT_EQ(TextsOf(*form), before) << c.what;
        EXPECT_EQ(FolderEntries(), entries) << c.what;
        EXPECT_EQ(ReadFile(LeagueFileName), league) << c.what;
    }
}

TEST_F(Win32WindowTest, FailedSwitchIsReportedInABoxAndEndsWithStatusOne)
{
    const Bytes shortLeague = MakeLeague(1064, Mode); // too short to be whole: refused
    WriteFile(LeagueFileName, shortLeague);
    const auto form = CreateMainWindow(::GetModuleHandleW(nullptr));
    ShowMainWindow(*form);
    const Texts before = TextsOf(*form);

    MessageBoxReader box;
    ::PostMessageW(form->cmdZarbo, BM_CLICK, 0, 0);
    // Queued behind the click, as a second press of the player's would be: never run.
    ::PostMessageW(form->cmdZarbo, BM_CLICK, 0, 0);
    const int status = RunLoop(*form);

    EXPECT_EQ(status, 1);
    EXPECT_EQ(box.Text(),
              "Error 20001: \"League.dat\" is only 1,064 bytes long, but a league file holds "
              "at least 1,500 bytes. It may be damaged or not a league file at all; it "
              "was left untouched.");
    EXPECT_TRUE(box.HadErrorIcon());
    EXPECT_EQ(TextsOf(*form), before);
    EXPECT_EQ(FolderEntries(), std::set<std::string>{LeagueFileName});
    EXPECT_EQ(ReadFile(LeagueFileName), shortLeague);
}

} // namespace
