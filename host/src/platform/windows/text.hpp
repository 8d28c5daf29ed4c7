// Text at the boundary with Windows: its functions take UTF-16, the core speaks UTF-8, and
// the system's error codes become texts a person can read.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace zorv::platform::windows {

// Bytes that are not valid UTF-8 become U+FFFD.
std::wstring to_utf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view utf16);

// The system's message for `code` (a Win32 error or a Winsock error), without the trailing
// full stop and line break, or "error N" when the system has no message for it.
std::string error_text(DWORD code);
// error_text of GetLastError().
std::string last_error_text();

}  // namespace zorv::platform::windows
