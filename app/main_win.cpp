#include "app/system_dlls_win.h"
#include "ui/main_window_win.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    KeepDllsToSystem32(); // before anything can load a DLL by its name
    int status = 1;
    RunReportingErrors(nullptr, [&] {
        const auto form = CreateMainWindow(instance);
        ShowMainWindow(*form);
        status = RunMessageLoop(*form);
    });
    return status;
}
