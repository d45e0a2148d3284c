// The yardstick for the program's start: the least Qt window with one label and one button.
#include "quit_when_shown.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(321, 305);
    new QLabel(QStringLiteral("A label"), &window);
    (new QPushButton(QStringLiteral("A button"), &window))->move(48, 240);
    QuitWhenShown(window);
    window.show();
    return application.exec();
}
