// Ends the program as soon as `window` is first on screen, so that a program's run time measures
// its start up to the window being shown. Both window-start benchmarks use it, so they end alike.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>

inline void QuitWhenShown(QWidget& window)
{
    struct Watcher : QObject {
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Expose)
                QCoreApplication::exit(0);
            return false;
        }
    };
    window.winId(); // makes the native window, so that it can be watched before it is shown
    window.windowHandle()->installEventFilter(new Watcher);
}
