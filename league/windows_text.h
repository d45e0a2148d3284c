// UTF-8, the program's own encoding, to and from the UTF-16 of the wide-character Win32 API.
// Windows only.
#pragma once

#include <string>
#include <string_view>

namespace WindowsText {

std::wstring Wide(std::string_view text);
std::string Utf8(std::wstring_view text);

} // namespace WindowsText
