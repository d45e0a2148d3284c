/*
 * Runs the window's steps through a view's borrowed calls: loading records the league state, a
 * click either ends the program or runs the switch, and the switch marks the window busy while
 * pumping the view's loop between copy chunks.
 */
#include "ui/window_steps.h"

namespace WindowDesign {

void LoadWindow(WindowState& window, const ViewCalls& view)
{
    window.state = LeagueFolder::DetectLeagueState();
    view.show(TextsFor(window.state, LeagueFolder::LeagueMissingReason()));
}

void ClickButton(WindowState& window, const ViewCalls& view)
{
    // A click that arrives while a switch pumps the view's loop lands here; returning keeps a
    // second switch from starting.
    if (window.switching)
        return;
    if (ClickEndsProgram(view.texts().caption)) {
        // switchedAtMs is -1 until a switch has finished, so an Exit shown for a missing league
        // ends the program at once.
        if (window.switchedAtMs >= 0 &&
            ClickTooSoonAfterSwitch(view.nowMs() - window.switchedAtMs, view.doubleClickMs()))
            return;
        view.endProgram();
        return;
    }
    const LeagueFolder::SwitchResult result = SwitchWhileTheWindowLives(window, view);
    view.show(TextsAfterSwitch(view.texts(), result));
    view.announceFinished();
    window.switchedAtMs = view.nowMs();
}

LeagueFolder::SwitchResult SwitchWhileTheWindowLives(WindowState& window, const ViewCalls& view)
{
    // However the switch ends: input that came in during its last moments goes too, before the
    // view takes input again.
    struct Switching {
        WindowState& window;
        const ViewCalls& view;
        Switching(WindowState& w, const ViewCalls& v) : window(w), view(v)
        {
            view.busy(true);
            window.switching = true;
        }
        ~Switching()
        {
            view.runEventsWithoutInput();
            window.switching = false;
            view.busy(false);
        }
        Switching(const Switching&) = delete;
        Switching& operator=(const Switching&) = delete;
    } switching(window, view);
    const long long started = view.nowMs();
    // With the interval already elapsed, the first progress text appears as soon as
    // ProgressDelayMs has passed.
    long long shownAt = started - ProgressIntervalMs; // as if shown long enough ago
    return LeagueFolder::SwitchManagerMode(
        window.state, [&](std::uint64_t copied, std::uint64_t total) {
            const long long now = view.nowMs();
            if (ProgressDue(now - started, now - shownAt, total)) {
                view.showProgress(CopyProgressText(copied, total));
                shownAt = now;
            }
            view.runEventsWithoutInput();
        });
}

} // namespace WindowDesign
