// For the programs the tests drive: every message box the program shows is written to standard
// error ("box: ..."), as a player would read it, and dismissed at once.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

// Looks for a box every 5 ms for as long as `timer` lives.
inline void DismissEveryBox(QTimer& timer)
{
    QObject::connect(&timer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "box: %s\n", qPrintable(box->text()));
            box->accept();
        }
    });
    timer.start(5);
}
