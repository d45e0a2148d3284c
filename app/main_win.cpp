#include "ui/main_window_win.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    int status = 1;
    RunReportingErrors(nullptr, [&] {
        const auto form = CreateMainWindow(instance);
        ShowMainWindow(*form);
        status = RunMessageLoop(*form);
    });
    return status;
}
