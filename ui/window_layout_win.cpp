#include "ui/window_layout_win.h"

#include "league/system_library_win.h"
#include "league/windows_text.h"
#include "ui/window_design.h"

#include <commctrl.h>

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

using namespace WindowDesign;
using WindowsText::Wide;

namespace {

// The per-monitor DPI functions came with Windows 10; the program starts on Windows 7 too, so they
// are looked up when first needed instead of imported, and the system DPI stands in without them.
template <typename Function>
Function User32Function(const char* name)
{
    return FunctionIn<Function>(::GetModuleHandleW(L"user32.dll"), name);
}

// Sizes the window so that its client area has the design size at `dpi`, keeping its position.
void SizeClientArea(HWND window, UINT dpi)
{
    using AdjustForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi =
        User32Function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
    const int width = Scaled(ClientWidth, static_cast<int>(dpi));
    const int height = Scaled(ClientHeight, static_cast<int>(dpi));
    RECT frame{0, 0, width, height};
    if (!adjustForDpi || !adjustForDpi(&frame, WindowStyle, FALSE, WindowExStyle, dpi))
        ::AdjustWindowRectEx(&frame, WindowStyle, FALSE, WindowExStyle);
    const UINT keep = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    ::SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, keep);
    // Where the frame the system drew differs from the one it predicted (a frame not scaled with
    // the DPI), the client area is put right from what was drawn.
    RECT client;
    RECT drawn;
    ::GetClientRect(window, &client);
    ::GetWindowRect(window, &drawn);
    if (client.right != width || client.bottom != height)
        ::SetWindowPos(window, nullptr, 0, 0, drawn.right - drawn.left + width - client.right,
                       drawn.bottom - drawn.top + height - client.bottom, keep);
}

struct CrispSizeSearch {
    int wantedEm;
    bool found = false;
};

// A callback of the system: noexcept, and it allocates nothing. Called once for each size of a
// bitmap font, once for a scalable one.
int CALLBACK NoteFontSize(const LOGFONTW*, const TEXTMETRICW* metrics, DWORD type,
                          LPARAM context) noexcept
{
    auto& search = *reinterpret_cast<CrispSizeSearch*>(context);
    if (!(type & RASTER_FONTTYPE) ||
        metrics->tmHeight - metrics->tmInternalLeading == search.wantedEm)
        search.found = true;
    return search.found ? 0 : 1;
}

// Whether `family` draws characters `emPixels` high without scaling a bitmap: a scalable font
// always does, a bitmap font only at the sizes it holds.
bool HasCrispSize(std::wstring_view family, int emPixels)
{
    CrispSizeSearch search{emPixels};
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    family.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    const HDC screen = ::GetDC(nullptr);
    ::EnumFontFamiliesExW(screen, &wanted, NoteFontSize, reinterpret_cast<LPARAM>(&search), 0);
    ::ReleaseDC(nullptr, screen);
    return search.found;
}

HFONT MakeFont(const WindowFont& wanted, std::wstring_view family, BYTE pitchAndFamily, UINT dpi)
{
    LOGFONTW font{};
    font.lfHeight = -FontPixelHeight(wanted.points, static_cast<int>(dpi)); // negative: the em
    font.lfWeight = wanted.weight;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    font.lfPitchAndFamily = static_cast<BYTE>(VARIABLE_PITCH | pitchAndFamily);
    family.copy(font.lfFaceName, LF_FACESIZE - 1);
    const HFONT made = ::CreateFontIndirectW(&font);
    if (!made)
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "Could not make the window's fonts");
    return made;
}

void Place(HWND control, const Rect& designRect, HFONT font, UINT dpi)
{
    const Rect rect = Scaled(designRect, static_cast<int>(dpi));
    ::MoveWindow(control, rect.left, rect.top, rect.width, rect.height, TRUE);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

} // namespace

void LoadVisualStyles()
{
    using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    const auto init =
        FunctionIn<InitFunction>(::LoadLibraryW(L"comctl32.dll"), "InitCommonControlsEx");
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    if (init)
        init(&controls);
}

UINT DpiOf(HWND window)
{
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow)
        if (const UINT dpi = getDpiForWindow(window))
            return dpi;
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : DesignDpi;
}

void LayOut(frmZarbo& form, UINT dpi)
{
    const int em = FontPixelHeight(ButtonFont.points, static_cast<int>(dpi));
    const std::wstring buttonFamily =
        Wide(HasCrispSize(Wide(ButtonFont.family), em) ? ButtonFont.family : ButtonFontStandIn);
    const HFONT labelFont = MakeFont(LabelFont, Wide(LabelFont.family), FF_ROMAN, dpi);
    HFONT buttonFont = nullptr;
    try {
        buttonFont = MakeFont(ButtonFont, buttonFamily, FF_SWISS, dpi);
    } catch (...) {
        ::DeleteObject(labelFont);
        throw;
    }
    Place(form.lblTop, TopLabelRect, labelFont, dpi);
    Place(form.lblBottom, BottomLabelRect, labelFont, dpi);
    Place(form.cmdZarbo, ButtonRect, buttonFont, dpi);
    // The controls use the new fonts now; the old ones can go.
    for (const HFONT old :
         {std::exchange(form.labelFont, labelFont), std::exchange(form.buttonFont, buttonFont)})
        if (old)
            ::DeleteObject(old);
    form.dpi = dpi;
    SizeClientArea(form.window, dpi);
}
