// Runs the program's window in the working directory and clicks its button as a player would: once
// to switch, and once more on "Exit" when the switch finished. It reports what the player saw, for
// the fault tests: each message box's text on standard error ("box: ..."), dismissed at once, and
// the upper label's last text on standard output ("top: ..."). The exit status is the program's
// own.
#include "box_dismisser.h"
#include "ui/main_window_qt.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // This player waits to read "Finished!" before clicking "Exit"; the window's tests check what
    // a click that comes too soon does.
    QApplication::setDoubleClickInterval(0);
    const auto form = CreateMainWindow();
    ShowMainWindow(*form);

    QTimer dismisser;
    DismissEveryBox(dismisser);

    QTimer::singleShot(0, [&form] {
        const bool couldSwitch = form->cmdZarbo->text() != QStringLiteral("Exit");
        form->cmdZarbo->click();
        // After a failed switch the program is already on its way out; after a finished one, or
        // with nothing to switch, the player clicks "Exit".
        if (!couldSwitch || form->cmdZarbo->text() == QStringLiteral("Exit"))
            form->cmdZarbo->click();
    });
    const int status = QApplication::exec();
    std::printf("top: %s\n", qPrintable(form->lblTop->text()));
    return status;
}
