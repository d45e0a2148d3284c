// Throws, from a handler run through the program's top level before the event loop starts (as the
// load step's handler runs), the kind of exception its argument names: "system", "standard" or
// "other" (an int). Each message box's text goes to standard error ("box: ..."), dismissed at once;
// "went on" goes to standard output if the program goes on after the report.
#include "box_dismisser.h"
#include "ui/error_report_qt.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QTimer dismisser;
    DismissEveryBox(dismisser);
    const char* kind = argc > 1 ? argv[1] : "";
    RunReportingErrors(nullptr, [kind] {
        if (std::strcmp(kind, "system") == 0)
            throw std::system_error(std::make_error_code(std::errc::no_space_on_device),
                                    "Could not write \"League.dat\"");
        if (std::strcmp(kind, "standard") == 0)
            throw std::runtime_error("Something broke");
        throw 42;
    });
    std::printf("went on\n");
    return 0;
}
