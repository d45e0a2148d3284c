// What the window does, whatever toolkit draws it: the load step, the button's click and the switch
// it runs while the window stays alive. Each view lends its toolkit's calls (ViewCalls) and keeps
// the state (WindowState); the error report is RunAndDescribeError's (window_design.h).
#pragma once

#include "league/manager_mode_switch.h"
#include "ui/window_design.h"

#include <atomic>
#include <functional>
#include <string>

namespace WindowDesign {

// What the window's steps need to remember between them.
struct WindowState {
    // What the load step found; kept for the whole run and read only by the click.
    LeagueFolder::LeagueState state = LeagueFolder::LeagueState::LeagueMissing;
    // True while a switch runs: a click that still reaches the button then does nothing, and the
    // view takes no input and refuses to close. Atomic so that a thread other than the window's (a
    // test's) may read it.
    std::atomic<bool> switching = false;
    // When the last switch finished, on the view's clock; -1 before one.
    long long switchedAtMs = -1;
};

// The view's own calls, for the steps below. `runEventsWithoutInput` and `busy(false)` also run
// while a switch unwinds, and must not throw; the others may (an allocation that fails).
struct ViewCalls {
    std::function<Texts()> texts;                         // what the window says now
    std::function<void(const Texts&)> show;               // makes the window say `texts`
    std::function<void(const std::string&)> showProgress; // the lower label alone
    std::function<void()> runEventsWithoutInput;          // the toolkit's loop, once, input dropped
    std::function<void(bool)> busy;                       // a switch begins (true) or has ended
    std::function<void()> announceFinished;               // the upper label, to screen readers
    std::function<void()> endProgram;                     // ends the program with status 0
    std::function<long long()> nowMs;                     // a steady clock, in milliseconds
    std::function<int()> doubleClickMs;                   // the system's double-click time
};

// The load step: finds the league folder's state and shows the texts for it.
void LoadWindow(WindowState& window, const ViewCalls& view);

// The button: runs the switch and shows how it went, or, once its caption is "Exit", ends the
// program (unless the click comes too soon after the switch: ClickTooSoonAfterSwitch).
void ClickButton(WindowState& window, const ViewCalls& view);

// Runs the switch while the window stays alive: between chunks of the first backup's copy (each
// sized to take a fraction of a second), and whenever a step waits, the view's loop runs, so that
// the window keeps painting and answering the system and screen readers however long the copy
// takes, and the lower label says how far it is once it has run for a while. The view drops input
// and refuses the close meanwhile (`busy`), so no second switch can start and the program cannot
// end half-way. The switch's steps, their order and its errors are SwitchManagerMode's own, all on
// this one thread.
LeagueFolder::SwitchResult SwitchWhileTheWindowLives(WindowState& window, const ViewCalls& view);

} // namespace WindowDesign
