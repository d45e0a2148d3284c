/*
 * Starts the Qt program by building and showing the main window, then running the event loop until
 * the program ends.
 */
#include "ui/main_window_qt.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const auto form = CreateMainWindow();
    ShowMainWindow(*form);
    return application.exec();
}
