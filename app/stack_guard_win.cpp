// The stack protector's guard for the Windows program, set up from what kernel32 gives, as
// Microsoft's compiler sets up its own (/GS) security cookie, without loading a DLL.
//
// The guard libssp would set up calls CryptAcquireContext before wWinMain, and that loads
// rsaenh.dll, crypt32.dll and bcrypt.dll by name: from the program's folder first, the league
// folder a stranger may have filled, before KeepDllsToSystem32 can keep loads to System32. Defined
// here, these symbols keep the linker from taking libssp's object at all.
#include <windows.h>

#include <cstdint>

extern "C" void* __stack_chk_guard;

namespace {

// Ends the program at once, as Windows ends one whose stack was overrun: nothing of it may run on.
[[noreturn]] void EndOverrun()
{
    ::TerminateProcess(::GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_unreachable();
}

// Before any other constructor (priority 101, the first one a program may use), so that no
// function protected by the guard is entered before the guard has its value. Not protected itself:
// it changes the guard.
__attribute__((constructor(101), no_stack_protector)) void SetUpStackGuard()
{
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    auto guard = static_cast<std::uint64_t>(counter.QuadPart);
    guard ^= (std::uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime) * 0x9E3779B97F4A7C15u;
    guard ^= std::uint64_t{::GetCurrentProcessId()} << 32 | ::GetCurrentThreadId();
    guard ^= ::GetTickCount64() << 16;
    guard ^= reinterpret_cast<std::uintptr_t>(&guard); // where the stack lies (ASLR)
    auto value = static_cast<std::uintptr_t>(guard ^ (guard >> 32));
    if (value == 0)
        value = 0xBB40E64Eu;
    __stack_chk_guard = reinterpret_cast<void*>(value);
}

} // namespace

extern "C" {

void* __stack_chk_guard = nullptr;

[[noreturn]] void __stack_chk_fail()
{
    EndOverrun();
}

[[noreturn]] void __stack_chk_fail_local()
{
    EndOverrun();
}

// A fortified function (_FORTIFY_SOURCE) found a write past its buffer.
[[noreturn]] void __chk_fail()
{
    EndOverrun();
}

} // extern "C"
