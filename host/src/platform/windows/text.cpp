#include "platform/windows/text.hpp"

#include <climits>

namespace zorv::platform::windows {

std::wstring to_utf16(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int length = static_cast<int>(utf8.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring utf16(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, utf16.data(), needed);
  return utf16;
}

std::string to_utf8(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int length = static_cast<int>(utf16.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, utf8.data(), needed, nullptr, nullptr);
  return utf8;
}

std::string error_text(DWORD code, HMODULE messages) {
  wchar_t* message = nullptr;
  const DWORD from = FORMAT_MESSAGE_FROM_SYSTEM | (messages ? FORMAT_MESSAGE_FROM_HMODULE : 0);
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | from,
                                      messages, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring_view text{message, length};
  while (!text.empty() &&
         (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.')) {
    text.remove_suffix(1);
  }
  std::string result = text.empty() ? "error " + std::to_string(code) : to_utf8(text);
  LocalFree(message);
  return result;
}

std::string last_error_text() {
  return error_text(GetLastError());
}

}  // namespace zorv::platform::windows
