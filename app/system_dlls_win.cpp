#include "app/system_dlls_win.h"

#include "league/system_library_win.h"

#include <windows.h>

#include <initializer_list>

// The program's load configuration. Windows reads DependentLoadFlags from it (Windows 10 1607 and
// later) for the DLLs the program imports, before any of its code runs:
// LOAD_LIBRARY_SEARCH_SYSTEM32. Everything else stays zero; the program registers no SEH handler
// (it is linked with --no-seh), so it needs no table of them.
namespace {
constexpr IMAGE_LOAD_CONFIG_DIRECTORY32 LoadConfiguration()
{
    IMAGE_LOAD_CONFIG_DIRECTORY32 configuration{};
    configuration.Size = sizeof(configuration);
    configuration.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32; // DependentLoadFlags by its older name
    return configuration;
}
} // namespace

extern "C" __attribute__((used)) constinit const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used =
    LoadConfiguration();

void KeepDllsToSystem32() noexcept
{
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    if (const auto setDefault = FunctionIn<SetDefaultDllDirectoriesFunction>(
            ::GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories"))
        setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    ::SetDllDirectoryW(L"");

    // Where the search still starts in the program's folder, a DLL that is already loaded is what a
    // load by its name gets. These are what Common Controls 6 and the visual styles load that
    // Windows does not protect as KnownDLLs.
    for (const wchar_t* name : {L"uxtheme.dll", L"dwmapi.dll", L"msimg32.dll", L"version.dll"})
        LoadFromSystem32(name);
}
