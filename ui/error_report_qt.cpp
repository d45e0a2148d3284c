#include "ui/error_report_qt.h"

#include "ui/window_design.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>

#include <cstdlib>
#include <exception>
#include <system_error>

namespace {

void ReportAndEnd(QWidget* window, int number, const char* description)
{
    {
        QMessageBox box(QMessageBox::Critical, QString::fromUtf8(WindowDesign::ErrorBoxTitle),
                        QString::fromStdString(WindowDesign::ErrorReportText(number, description)),
                        QMessageBox::Ok, window);
        box.exec();
    }
    // Before the event loop runs (the load step), exit() would do nothing and the window would
    // open anyway: the program ends here instead. No file is open between the league's steps.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(1);
    else
        std::exit(1);
}

} // namespace

void RunReportingErrors(QWidget* window, const std::function<void()>& handler) noexcept
{
    try {
        handler();
    } catch (const std::system_error& error) {
        ReportAndEnd(window, error.code().value(), error.what());
    } catch (const std::exception& error) {
        ReportAndEnd(window, 0, error.what());
    } catch (...) {
        ReportAndEnd(window, 0, "Unexpected error");
    }
}
