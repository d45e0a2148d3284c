// Windows: the primitives the file tasks are made of (files_win.h): the system's error words,
// opens, reads, writes and flushes through handles, and the file identity and version.
#include "league/files_win.h"

#include "league/league_folder.h"
#include "league/windows_text.h"

#include <windows.h>

#include <utility>

namespace LeagueFolder::Platform {

using WindowsText::Utf8;
using WindowsText::Wide;

namespace {

// The system's own description of a Win32 error, in UTF-8, without its trailing line break.
std::string SystemMessage(DWORD error)
{
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring wide = length ? std::wstring(buffer, length) : L"Unknown error";
    ::LocalFree(buffer);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.'))
        wide.pop_back();
    return Utf8(wide);
}

} // namespace

[[noreturn]] void Fail(DWORD error, const std::string& step)
{
    throw LeagueError(std::error_code(static_cast<int>(error), std::system_category()),
                      step + ": " + SystemMessage(error));
}

FileIdentity IdentityOrFail(HANDLE file, const std::string& step)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(file, &information))
        Fail(::GetLastError(), step);
    return {information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow,
            (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow};
}

// Opens `name`, turning a sharing conflict into the message a player needs.
HANDLE OpenOrFail(const std::string& name, DWORD access, DWORD share, DWORD disposition,
                  const std::string& step)
{
    // The wide path outlives the call, so that freeing it cannot touch GetLastError() before it
    // is read.
    const std::wstring path = Wide(name);
    const HANDLE handle = ::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
        return handle;
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        FailInUse(name);
    Fail(error, step);
}

void SeekToOrFail(HANDLE file, std::uint64_t offset, const std::string& step)
{
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(file, position, nullptr, FILE_BEGIN))
        Fail(::GetLastError(), step);
}

void WriteAll(HANDLE file, std::span<const std::uint8_t> bytes, const std::string& step)
{
    while (!bytes.empty()) {
        const DWORD wanted =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), wanted, &written, nullptr))
            Fail(::GetLastError(), step);
        // A file system that takes nothing, and says no more, would be asked again for ever; as
        // SQLite does, the program takes it for a full disk.
        if (written == 0)
            Fail(ERROR_DISK_FULL, step);
        bytes = bytes.subspan(written);
    }
}

// Reads up to buffer.size() bytes; fewer only at the end of the file.
std::size_t ReadUpTo(HANDLE file, std::span<std::uint8_t> buffer, const std::string& step)
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const DWORD wanted =
            static_cast<DWORD>(std::min<std::size_t>(buffer.size() - filled, std::size_t{1} << 30));
        DWORD got = 0;
        if (!::ReadFile(file, buffer.data() + filled, wanted, &got, nullptr))
            Fail(::GetLastError(), step);
        if (got == 0)
            break;
        filled += got;
    }
    return filled;
}

void FlushOrFail(HANDLE file, const std::string& step)
{
    if (!::FlushFileBuffers(file))
        Fail(::GetLastError(), step);
}

void CloseChecked(FileHandle& file, const std::string& step)
{
    if (!::CloseHandle(file.Release()))
        Fail(::GetLastError(), step);
}

FileVersion VersionOrFail(HANDLE file, const std::string& step)
{
    FILE_BASIC_INFO basic{};
    LARGE_INTEGER size{};
    if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileSizeEx(file, &size)) {
        const DWORD error = ::GetLastError();
        Fail(error, step);
    }
    return {static_cast<std::uint64_t>(size.QuadPart), basic.LastWriteTime.QuadPart,
            basic.ChangeTime.QuadPart};
}

} // namespace LeagueFolder::Platform
