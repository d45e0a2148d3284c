#include "ui/error_report_qt.h"

#include "ui/window_design.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>

#include <cstdlib>
#include <optional>
#include <string>

void RunReportingErrors(QWidget* window, const std::function<void()>& handler) noexcept
{
    const std::optional<std::string> report = WindowDesign::RunAndDescribeError(handler);
    if (!report)
        return;
    {
        QMessageBox box(
            QMessageBox::Critical, QString::fromUtf8(WindowDesign::ErrorBoxTitle),
            QString::fromStdString(report->empty() ? WindowDesign::OutOfMemoryReport : *report),
            QMessageBox::Ok, window);
        box.exec();
    }
    // Before the event loop runs (the load step), exit() would do nothing and the window would
    // open anyway: the program ends here instead.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(1);
    else
        std::exit(1);
}
