/*
 * Builds the window's four texts from the league state and a switch's result, reads the button's
 * caption to tell an ending click from a switching one, turns whatever a step throws into the
 * error report's text, and scales 96-dpi sizes and point sizes to a DPI through one rounding
 * helper. TextsFor and TextsAfterSwitch start from earlier texts, so any field a case leaves alone
 * keeps its value.
 */
#include "ui/window_design.h"

#include <exception>
#include <system_error>

namespace WindowDesign {
namespace {

constexpr std::string_view TurnOffQuestion = "Turn Off Manager Mode?";
constexpr std::string_view TurnOnQuestion = "Turn On Manager Mode?";

// n * numerator / denominator for positive values, rounded to nearest, halves away from zero.
int MulDivRounded(int n, int numerator, int denominator)
{
    // Widened to long long so the product cannot overflow int before the division; half the
    // denominator is added to the magnitude, so 321 at 120 dpi gives (38520 + 48) / 96 = 401, and
    // -5 / 2 gives -(6 / 2) = -3.
    const long long product = static_cast<long long>(n) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : -((-product + half) / denominator));
}

} // namespace

Texts DesignTexts()
{
    return {
        std::string(TurnOffQuestion),
        "Before clicking the button below, you should exit QORM if it is running. Next, after "
        "this utility exits, you may then restart QORM. You should run this program again after "
        "you finish making edits in QORM, BEFORE continuing to play games.",
        "You might want to back up your league first before using this program just in case "
        "something goes wrong.",
        std::string(TurnOffQuestion),
    };
}

Texts TextsFor(LeagueFolder::LeagueState state, std::string_view reason)
{
    Texts texts = DesignTexts();
    switch (state) {
    // The caption becomes Exit, so the click ends the program; the lower label shows the reason,
    // which may be empty.
    case LeagueFolder::LeagueState::LeagueMissing:
        texts.title = "file not found";
        texts.top = "Can't find the league.dat file. You MUST run this program from within the "
                    "league folder or it won't work.";
        texts.bottom = reason;
        texts.caption = ExitCaption;
        break;
    case LeagueFolder::LeagueState::ManagerModeOn:
        break;
    case LeagueFolder::LeagueState::ManagerModeOff:
        texts.title = TurnOnQuestion;
        texts.bottom.clear();
        texts.caption = TurnOnQuestion;
        break;
    }
    return texts;
}

Texts TextsAfterSwitch(const Texts& before, LeagueFolder::SwitchResult result)
{
    // Copied from `before`, so the title keeps the question that was answered.
    Texts texts = before;
    texts.top = result == LeagueFolder::SwitchResult::TurnedOff
                    ? "Finished! Now you can exit and go make those edits."
                    : "Finished! Now you can restart QORM and continue playing in manager mode.";
    texts.bottom.clear();
    texts.caption = ExitCaption;
    return texts;
}

bool ClickEndsProgram(std::string_view caption)
{
    return caption == ExitCaption;
}

bool ClickTooSoonAfterSwitch(long long millisecondsSinceSwitch, int doubleClickMilliseconds)
{
    // A negative gap is never too soon; with a 500 ms double-click time, a click 300 ms after the
    // switch is ignored and one at 500 ms is not.
    return millisecondsSinceSwitch >= 0 && millisecondsSinceSwitch < doubleClickMilliseconds;
}

std::string ErrorReportText(int number, std::string_view description)
{
    return "Error " + std::to_string(number) + ": " + std::string(description);
}

std::optional<std::string> RunAndDescribeError(const std::function<void()>& handler) noexcept
{
    // The outer try catches a failure while building the report itself, such as bad_alloc from the
    // string concatenation; a default-constructed string needs no allocation, so the noexcept
    // promise holds.
    try {
        try {
            handler();
            return std::nullopt;
        } catch (const std::system_error& error) {
            return ErrorReportText(error.code().value(), error.what());
        } catch (const std::exception& error) {
            return ErrorReportText(0, error.what());
        } catch (...) {
            return ErrorReportText(0, "Unexpected error");
        }
    } catch (...) { // not even memory for the text; an empty one needs none
        return std::string();
    }
}

int Scaled(int pixelsAtDesignDpi, int dpi)
{
    return MulDivRounded(pixelsAtDesignDpi, dpi, DesignDpi);
}

Rect Scaled(const Rect& rect, int dpi)
{
    return {Scaled(rect.left, dpi), Scaled(rect.top, dpi), Scaled(rect.width, dpi),
            Scaled(rect.height, dpi)};
}

int FontPixelHeight(int points, int dpi)
{
    // A point is 1/72 inch: 12 points at 96 dpi gives (1152 + 36) / 72 = 16 pixels, and at 120 dpi
    // 20.
    return MulDivRounded(points, dpi, 72);
}

bool ProgressDue(long long sinceStartMs, long long sinceShownMs, std::uint64_t total)
{
    return total > 0 && sinceStartMs >= ProgressDelayMs && sinceShownMs >= ProgressIntervalMs;
}

std::string CopyProgressText(std::uint64_t copied, std::uint64_t total)
{
    // Whole percent, rounded down: 100 % only once the copy is whole.
    const std::uint64_t percent = total == 0 ? 100 : copied >= total ? 100 : copied * 100 / total;
    return std::string("Copying ") + LeagueFolder::LeagueFileName + " to " +
           LeagueFolder::BackupFileName + ": " + std::to_string(percent) + " %";
}

} // namespace WindowDesign
