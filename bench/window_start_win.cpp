// The Windows program's start, up to its window being shown and painted, then its end.
#include "app/system_dlls_win.h"
#include "ui/main_window_win.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    KeepDllsToSystem32();
    const auto form = CreateMainWindow(instance);
    ShowMainWindow(*form);
    ::UpdateWindow(form->window); // paints now, as the first pass of the message loop would
    return 0;
}
