#include "ui/main_window_win.h"

#include "league/windows_text.h"
#include "ui/screen_readers_win.h"
#include "ui/window_design.h"
#include "ui/window_layout_win.h"
#include "ui/window_steps.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

using namespace WindowDesign;
using WindowsText::Utf8;
using WindowsText::Wide;

namespace {

constexpr wchar_t WindowClassName[] = L"ManagerModeSwitchWindow";
constexpr int ButtonId = 100;
constexpr int IconResourceId = 1; // the program's icon, in its resources

// `error` is GetLastError(), taken right after the failing call.
[[noreturn]] void Fail(DWORD error, const char* step)
{
    throw std::system_error(static_cast<int>(error), std::system_category(), step);
}

std::string TextOf(HWND control)
{
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return Utf8(text);
}

void SetText(HWND control, const std::string& text)
{
    ::SetWindowTextW(control, Wide(text).c_str());
}

Texts TextsOf(const frmZarbo& form)
{
    return {TextOf(form.window), TextOf(form.lblTop), TextOf(form.lblBottom),
            TextOf(form.cmdZarbo)};
}

void ShowTexts(frmZarbo& form, const Texts& texts)
{
    SetText(form.window, texts.title);
    SetText(form.lblTop, texts.top);
    SetText(form.lblBottom, texts.bottom);
    SetText(form.cmdZarbo, texts.caption);
}

void EndProgram(frmZarbo& form, int status)
{
    form.ending = true;
    ::PostQuitMessage(status);
}

// Whether `message` is the player's input: keys, the mouse in or around the window.
bool IsInput(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

// Runs the messages waiting for the program's thread, except the player's input, which is dropped:
// the window paints, answers the system (its hung-window test sends it a message and waits half a
// second at most) and screen readers, and takes no click or key.
void RunMessagesWithoutInput()
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) { // not ours to take: the main loop's
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (IsInput(message.message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Handles what the window does itself; false for what the system's default should handle.
bool HandleMessage(frmZarbo& form, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    result = 0;
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == ButtonId && HIWORD(wParam) == BN_CLICKED && !form.ending)
            cmdZarbo_Click(form);
        else if (LOWORD(wParam) == IDCANCEL && !form.steps.switching) // Escape: as the close does
            EndProgram(form, 0);
        return true;
    case DM_GETDEFID: // Return clicks the button (IsDialogMessage asks for the default one)
        result = MAKELRESULT(ButtonId, DC_HASDEFID);
        return true;
    case WM_SETFOCUS: // the window passes the focus on to its only control that takes it
        if (form.cmdZarbo)
            ::SetFocus(form.cmdZarbo);
        return true;
    case WM_CTLCOLORSTATIC: { // labels in the system's dialog colours
        const HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        result = reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        return true;
    }
    case WM_DPICHANGED: { // moved to a monitor of another DPI: new fonts, new layout
        LayOut(form, LOWORD(wParam));
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(form.window, nullptr, suggested->left, suggested->top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return true;
    }
    case WM_GETOBJECT: // a dialog to screen readers, so that they read its texts when it opens
        result = AnswerAsDialog(form.window, wParam, lParam);
        return result != 0;
    case WM_SETCURSOR: // the wait cursor stays while a switch runs
        if (!form.steps.switching)
            return false;
        ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        result = TRUE;
        return true;
    case WM_CLOSE: // refused while a switch runs: the program cannot end half-way
        if (!form.steps.switching)
            EndProgram(form, 0);
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_NCCREATE) {
        auto* created =
            static_cast<frmZarbo*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        created->window = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    if (auto* form = reinterpret_cast<frmZarbo*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
        LRESULT result = 0;
        bool handled = true;
        RunReportingErrors(
            form, [&] { handled = HandleMessage(*form, message, wParam, lParam, result); });
        if (handled)
            return result;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void RegisterWindowClass(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(IconResourceId));
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = WindowClassName;
    if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        Fail(::GetLastError(), "Could not make the program's window");
}

HWND AddControl(frmZarbo& form, const wchar_t* windowClass, DWORD style, int id)
{
    const HWND control = ::CreateWindowExW(
        0, windowClass, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, form.window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(form.window, GWLP_HINSTANCE)), nullptr);
    if (!control)
        Fail(::GetLastError(), "Could not make the program's window");
    return control;
}

} // namespace

frmZarbo::~frmZarbo()
{
    if (window) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        ::DestroyWindow(window); // and its controls
    }
    for (const HFONT font : {labelFont, buttonFont})
        if (font)
            ::DeleteObject(font);
}

std::unique_ptr<frmZarbo> CreateMainWindow(HINSTANCE instance)
{
    LoadVisualStyles();
    PrepareAccessibleObjects();
    RegisterWindowClass(instance);
    auto form = std::make_unique<frmZarbo>();
    // The window procedure keeps the window's handle in the form as the window is made.
    if (!::CreateWindowExW(WindowExStyle, WindowClassName, L"", WindowStyle, CW_USEDEFAULT,
                           CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, form.get()))
        Fail(::GetLastError(), "Could not make the program's window");
    // The labels first: a screen reader moving through the window meets the instructions before
    // the button. The button is the only control that takes the focus (see WM_SETFOCUS).
    const DWORD labelStyle = SS_LEFT | SS_NOPREFIX; // SS_LEFT wraps at words
    form->lblTop = AddControl(*form, WC_STATICW, labelStyle, 0);
    form->lblBottom = AddControl(*form, WC_STATICW, labelStyle, 0);
    form->cmdZarbo = AddControl(*form, WC_BUTTONW, WS_TABSTOP | BS_DEFPUSHBUTTON, ButtonId);
    LayOut(*form, DpiOf(form->window));
    ShowTexts(*form, DesignTexts());
    frmZarbo* const raw = form.get();
    RunReportingErrors(raw, [raw] { Form_Load(*raw); });
    return form;
}

void ShowMainWindow(frmZarbo& form)
{
    // The client area in the middle of the work area of the window's monitor.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(form.window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    RECT client;
    ::GetClientRect(form.window, &client);
    // How far the client area lies from the window's corner: the frame's left and top.
    RECT frame;
    ::GetWindowRect(form.window, &frame);
    POINT clientCorner{0, 0};
    ::ClientToScreen(form.window, &clientCorner);
    const int left = (work.left + work.right - client.right) / 2 - (clientCorner.x - frame.left);
    const int top = (work.top + work.bottom - client.bottom) / 2 - (clientCorner.y - frame.top);
    // Not activated here: ShowWindow does that once, and each activation costs a round trip.
    ::SetWindowPos(form.window, nullptr, left, top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(form.window, SW_SHOW);
    ::SetForegroundWindow(form.window);
    ::SetFocus(form.cmdZarbo);
}

int RunMessageLoop(frmZarbo& form)
{
    MSG message{};
    BOOL got;
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
        // A key held down clicks once: its repeats (bit 30, the key was already down) are dropped,
        // so that a held Return cannot run on into the "Exit" the switch leaves on the button.
        if (message.message == WM_KEYDOWN && (message.lParam & (LPARAM{1} << 30)) &&
            (message.wParam == VK_RETURN || message.wParam == VK_SPACE))
            continue;
        // Gives the window a dialog's keyboard: Return clicks the default button.
        if (!::IsDialogMessageW(form.window, &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return got < 0 ? 1 : static_cast<int>(message.wParam);
}

namespace {

// The window's calls for its steps (window_steps.h).
ViewCalls CallsOf(frmZarbo& form)
{
    ViewCalls calls;
    calls.texts = [&form] { return TextsOf(form); };
    calls.show = [&form](const Texts& texts) { ShowTexts(form, texts); };
    calls.showProgress = [&form](const std::string& text) { SetText(form.lblBottom, text); };
    calls.runEventsWithoutInput = [] { RunMessagesWithoutInput(); };
    // The wait cursor while a switch runs; the cursor put back however it ends.
    calls.busy = [previous = HCURSOR{}](bool busy) mutable {
        if (busy)
            previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        else
            ::SetCursor(previous);
    };
    calls.announceFinished = [&form] { AnnounceText(form.lblTop); };
    calls.endProgram = [&form] { EndProgram(form, 0); };
    calls.nowMs = [] { return static_cast<long long>(::GetTickCount64()); };
    calls.doubleClickMs = [] { return static_cast<int>(::GetDoubleClickTime()); };
    return calls;
}

} // namespace

void Form_Load(frmZarbo& form)
{
    LoadWindow(form.steps, CallsOf(form));
}

void cmdZarbo_Click(frmZarbo& form)
{
    ClickButton(form.steps, CallsOf(form));
}

void RunReportingErrors(frmZarbo* form, const std::function<void()>& handler) noexcept
{
    const std::optional<std::string> report = RunAndDescribeError(handler);
    if (!report)
        return;
    std::wstring title;
    std::wstring text;
    try {
        text = Wide(report->empty() ? OutOfMemoryReport : *report);
        title = Wide(ErrorBoxTitle);
    } catch (...) { // not even memory for the wide text
        text = L"Error: out of memory";
    }
    HWND owner = nullptr;
    if (form) {
        form->ending = true;
        owner = form->window;
    }
    ::MessageBoxW(owner, text.c_str(), title.empty() ? nullptr : title.c_str(),
                  MB_OK | MB_ICONERROR);
    ::PostQuitMessage(1);
}
