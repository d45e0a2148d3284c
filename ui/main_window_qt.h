// The program's only window, drawn with Qt Widgets (Linux): two labels that tell the player what to
// do and one button that runs the switch, then serves only to end the program. What it says and
// where things go come from window_design.h, what it does from window_steps.h.
//
// For screen readers it is a dialog (a QDialog), so that they read its labels when it opens; the
// labels come before the button in reading order, and the button is the one control Tab reaches;
// after a switch the focus moves to the upper label, so that the finished text is read at once, and
// Return still presses the button. Escape ends the program, as closing the window does.
#pragma once

#include "league/manager_mode_switch.h"
#include "ui/window_steps.h"

#include <QDialog>
#include <QElapsedTimer>

#include <memory>

class QLabel;
class QPushButton;

struct frmZarbo {
    QDialog window;
    QLabel* lblTop = nullptr;
    QLabel* lblBottom = nullptr;
    QPushButton* cmdZarbo = nullptr;
    // The league's state, whether a switch runs and when one finished (window_steps.h).
    WindowDesign::WindowState steps;
    // The steps' clock, started with the window.
    QElapsedTimer clock;
};

// Builds the window with its design-time texts and runs its load step; the caller shows it. Also
// makes the window's sans-serif family the program's default font, for what has none of its own
// (the error box).
std::unique_ptr<frmZarbo> CreateMainWindow();
// Shows the window centred on its screen, with the button holding the focus.
void ShowMainWindow(frmZarbo& form);

// The load step: finds the league folder's state and shows the texts for it.
void Form_Load(frmZarbo& form);
// The button: runs the switch and shows how it went, or, once its caption is "Exit", ends the
// program.
void cmdZarbo_Click(frmZarbo& form);
