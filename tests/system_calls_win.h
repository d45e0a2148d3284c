// For the Windows tests: what the program asks of the system where its effect cannot be seen under
// Wine (a move written through, which Wine does not pass on; a lock file opened without following a
// link, which Wine cannot make). The test program's own import table is pointed at recorders that
// note each call and pass it on, for the life of a SystemCallRecorder.
#pragma once

#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace TestSupport {

// One MoveFileExW call as asked: both names, with null taken as empty, and its flags.
struct MoveCall {
    std::wstring from, to;
    DWORD flags;
};
// One CreateFileW call: its name and the access, share, disposition and flags asked for. Security
// attributes and the template handle are not kept.
struct OpenCall {
    std::wstring name;
    DWORD access, share, disposition, flags;
};

class SystemCallRecorder {
public:
    // The records are static and shared, so each recorder starts them empty. Patch keeps an
    // entry's current target as the real function before pointing the entry at the recorder.
    // Recorders must therefore not overlap, or a second one would keep the first one's recorder as
    // the real function.
    SystemCallRecorder()
    {
        moves_.clear();
        opens_.clear();
        flushes_ = 0;
        Patch("MoveFileExW", reinterpret_cast<void*>(&RecordMove),
              reinterpret_cast<void**>(&realMove_));
        Patch("CreateFileW", reinterpret_cast<void*>(&RecordOpen),
              reinterpret_cast<void**>(&realOpen_));
        Patch("FlushFileBuffers", reinterpret_cast<void*>(&RecordFlush),
              reinterpret_cast<void**>(&realFlush_));
    }
    // Puts the kept real functions back in the entries, so later calls are not recorded.
    ~SystemCallRecorder()
    {
        Restore("MoveFileExW", reinterpret_cast<void*>(realMove_));
        Restore("CreateFileW", reinterpret_cast<void*>(realOpen_));
        Restore("FlushFileBuffers", reinterpret_cast<void*>(realFlush_));
    }
    SystemCallRecorder(const SystemCallRecorder&) = delete;
    SystemCallRecorder& operator=(const SystemCallRecorder&) = delete;

    // These are references to the shared records, which the next recorder clears.
    const std::vector<MoveCall>& Moves() const { return moves_; }
    const std::vector<OpenCall>& Opens() const { return opens_; }
    int Flushes() const { return flushes_; }

private:
    // Recorders are static because an import table holds plain function pointers. Each one notes
    // the call, then passes the same arguments to the real function and returns its result.
    static BOOL WINAPI RecordMove(LPCWSTR from, LPCWSTR to, DWORD flags)
    {
        moves_.push_back({from ? from : L"", to ? to : L"", flags});
        return realMove_(from, to, flags);
    }
    static HANDLE WINAPI RecordOpen(LPCWSTR name, DWORD access, DWORD share,
                                    LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                    HANDLE templateFile)
    {
        // Noting the call may change the thread's last error, so it is restored before the real
        // CreateFileW runs.
        const DWORD error = ::GetLastError();
        opens_.push_back({name ? name : L"", access, share, disposition, flags});
        ::SetLastError(error);
        return realOpen_(name, access, share, security, disposition, flags, templateFile);
    }
    static BOOL WINAPI RecordFlush(HANDLE file)
    {
        ++flushes_;
        return realFlush_(file);
    }

    // The import table entry of this program for the KERNEL32 function `name`.
    static void** ImportEntry(const char* name)
    {
        // This is the running executable's own handle, so only calls through its import table are
        // recorded, not calls made from inside other modules.
        auto* const base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        // The import descriptors end with one whose Name is zero.
        for (auto* module =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             module->Name; ++module) {
            // _stricmp matches the module name regardless of case.
            if (_stricmp(reinterpret_cast<const char*>(base + module->Name), "KERNEL32.dll") != 0)
                continue;
            // OriginalFirstThunk lists the imported names and FirstThunk the bound addresses,
            // entry for entry, so both advance together.
            auto* names =
                reinterpret_cast<const IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
            auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++entries) {
                // A function imported by ordinal has no name to compare.
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                const auto* byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                // The slot's address is returned, since the program's calls go through it.
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0)
                    return reinterpret_cast<void**>(&entries->u1.Function);
            }
        }
        // Reached when this executable does not import the function by name from KERNEL32.dll.
        throw std::runtime_error(std::string("the test program does not import ") + name);
    }
    static void Write(void** entry, void* value)
    {
        // The page is made writable for the one pointer, then set back to its previous protection.
        DWORD previous = 0;
        ::VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &previous);
        *entry = value;
        ::VirtualProtect(entry, sizeof *entry, previous, &previous);
    }
    static void Patch(const char* name, void* recorder, void** real)
    {
        void** const entry = ImportEntry(name);
        *real = *entry;
        Write(entry, recorder);
    }
    // The entry is looked up again rather than kept from Patch.
    static void Restore(const char* name, void* real) { Write(ImportEntry(name), real); }

    // These are static inline so the recorders reach them without an instance, giving one set for
    // the whole program.
    static inline std::vector<MoveCall> moves_;
    static inline std::vector<OpenCall> opens_;
    static inline int flushes_ = 0;
    static inline BOOL(WINAPI* realMove_)(LPCWSTR, LPCWSTR, DWORD) = nullptr;
    static inline HANDLE(WINAPI* realOpen_)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                                            DWORD, HANDLE) = nullptr;
    static inline BOOL(WINAPI* realFlush_)(HANDLE) = nullptr;
};

} // namespace TestSupport
