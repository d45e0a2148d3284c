// The program's start, up to its window being shown.
#include "quit_when_shown.h"
#include "ui/main_window_qt.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const auto form = CreateMainWindow();
    QuitWhenShown(form->window);
    ShowMainWindow(*form);
    return application.exec();
}
