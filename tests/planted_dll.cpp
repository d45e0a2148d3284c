// A DLL a stranger could plant in a league folder: built once under the name of each system DLL
// the window loads, exporting all of that DLL's names, and leaving "planted NAME.ran" in the
// working directory as soon as it is loaded. The exports do nothing: the tests only ask whether
// it was ever loaded.
#include <windows.h>

#include <string>

extern "C" void PlantedExport() {}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH] = {};
        ::GetModuleFileNameW(self, path, MAX_PATH);
        std::wstring name = path;
        name = name.substr(name.find_last_of(L"\\/") + 1);
        const HANDLE mark = ::CreateFileW((L"planted " + name + L".ran").c_str(), GENERIC_WRITE, 0,
                                          nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (mark != INVALID_HANDLE_VALUE)
            ::CloseHandle(mark);
    }
    return TRUE;
}
