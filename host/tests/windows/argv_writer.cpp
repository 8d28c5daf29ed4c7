// Test helper for the Windows platform tests: writes the arguments it was started with, as the
// system parses its command line, to the file named by the first one. Each argument is written
// in UTF-8 and ended by a NUL; the file appears whole, by a rename.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args || count < 2) return 2;
  std::string content;
  for (int i = 2; i < count; ++i) {
    const int length = lstrlenW(args[i]);
    const int needed = WideCharToMultiByte(CP_UTF8, 0, args[i], length, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, args[i], length, arg.data(), needed, nullptr, nullptr);
    content += arg;
    content += '\0';
  }
  const std::wstring target = args[1];
  const std::wstring partial = target + L".partial";
  const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const bool wrote = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  if (!wrote || !MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 4;
  return 0;
}
