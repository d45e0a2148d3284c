// What the program's window shows and how it behaves, whatever toolkit draws it: the texts for each
// state of the league folder, what a click does, the text of the error report, and the layout and
// fonts at 96 dpi. Its steps (load, click, the switch) are in window_steps.h; the Qt and Win32
// views only lend them their toolkit's calls and put these on the screen.
#pragma once

#include "league/manager_mode_switch.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace WindowDesign {

// Everything the window says: its title, the two labels and the button's caption. UTF-8.
struct Texts {
    std::string title, top, bottom, caption;
    bool operator==(const Texts&) const = default;
};

// The texts the window is built with.
Texts DesignTexts();
// The texts the load step shows for the state it found; for LeagueMissing, the lower label says
// `reason` (LeagueFolder::LeagueMissingReason), which is empty when the league is simply not there.
Texts TextsFor(LeagueFolder::LeagueState state, std::string_view reason = {});
// The texts after a switch that went `result`; the title keeps the question asked before it.
Texts TextsAfterSwitch(const Texts& before, LeagueFolder::SwitchResult result);

inline constexpr std::string_view ExitCaption = "Exit";
// The caption decides what a click does: "Exit" (exactly) ends the program, anything else switches.
bool ClickEndsProgram(std::string_view caption);
// A click on "Exit" that comes within the system's double-click time of the switch's end is the
// second half of a double-click, or a key pressed twice in a hurry, that was meant for the switch:
// it is ignored, so that the player sees "Finished!" and a later click ends the program.
bool ClickTooSoonAfterSwitch(long long millisecondsSinceSwitch, int doubleClickMilliseconds);

// While a switch runs, the window keeps painting and answering the system, but takes no input: no
// click, key or close starts a second switch or ends the program half-way. Once the first backup's
// copy has run for ProgressDelayMs, the lower label (empty after the switch anyway) says how far it
// is, anew every ProgressIntervalMs.
inline constexpr int ProgressDelayMs = 1000;
inline constexpr int ProgressIntervalMs = 250;
// Whether the lower label should say anew how far the copy is, told of it `sinceStartMs` into the
// switch and `sinceShownMs` after it last did; never when told only of a wait (`total` 0).
bool ProgressDue(long long sinceStartMs, long long sinceShownMs, std::uint64_t total);
// "Copying League.dat to backup of League.dat: 45 %".
std::string CopyProgressText(std::uint64_t copied, std::uint64_t total);

// The error report: the box's title and its text, "Error N: description".
inline constexpr std::string_view ErrorBoxTitle = "Manager Mode Switch";
std::string ErrorReportText(int number, std::string_view description);
// Runs `handler`, one of the window's steps. Nothing when it returns; when it throws, the error
// report's text for what it threw (a system_error's number and description, another exception's
// description with number 0, "Unexpected error" for anything else), or an empty text when there is
// not even memory for that (the view then shows OutOfMemoryReport). Each view shows the text in its
// error box and ends the program with status 1. Never throws.
std::optional<std::string> RunAndDescribeError(const std::function<void()>& handler) noexcept;
inline constexpr const char* OutOfMemoryReport = "Error: out of memory";

// Layout in pixels at 96 dpi, from the top-left corner of the client area; views scale it.
struct Rect {
    int left, top, width, height;
    bool operator==(const Rect&) const = default;
};
inline constexpr int DesignDpi = 96;
inline constexpr int ClientWidth = 321;
inline constexpr int ClientHeight = 305;
inline constexpr Rect TopLabelRect{16, 16, 289, 113};
inline constexpr Rect BottomLabelRect{16, 144, 289, 73};
inline constexpr Rect ButtonRect{48, 240, 217, 49};

// A length at 96 dpi scaled to `dpi`, rounded to the nearest pixel (halves away from zero).
int Scaled(int pixelsAtDesignDpi, int dpi);
Rect Scaled(const Rect& rect, int dpi);

struct WindowFont {
    std::string_view family;
    int points;
    int weight; // 400 regular, 700 bold
};
inline constexpr WindowFont LabelFont{"Times New Roman", 12, 400};
inline constexpr WindowFont ButtonFont{"MS Sans Serif", 12, 700};
// "MS Sans Serif" is a bitmap font with a few sizes; at a size it lacks, its TrueType successor,
// with the same metrics, stands in rather than a jagged scaled bitmap.
inline constexpr std::string_view ButtonFontStandIn = "Microsoft Sans Serif";
// The height of a font's characters (its em) in pixels at `dpi`.
int FontPixelHeight(int points, int dpi);

} // namespace WindowDesign
