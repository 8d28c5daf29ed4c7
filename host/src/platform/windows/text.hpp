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

// The system's message for `code` (a Win32 error or a Winsock error, or one of `messages`, a
// module with a message table such as winhttp.dll), without the trailing full stop and line
// break, or "error N" when there is no message for it.
std::string error_text(DWORD code, HMODULE messages = nullptr);
// error_text of GetLastError().
std::string last_error_text();

}  // namespace zorv::platform::windows
