// Stands in for Microsoft's WebView2 Runtime bootstrapper in the installation tests: writes its
// command line's arguments (after the program) to the file that ZORV_STAND_IN_RECORD names and
// ends with the status that ZORV_STAND_IN_STATUS gives (0 without it).
#include <windows.h>

#include <cwchar>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t record[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"ZORV_STAND_IN_RECORD", record, MAX_PATH)) return 2;
  // What follows the program's own (quoted) name.
  const std::wstring line = GetCommandLineW();
  const std::size_t after = line.starts_with(L"\"") ? line.find(L'"', 1) + 1 : line.find(L' ');
  std::wstring arguments = after == std::wstring::npos || after >= line.size() ? L"" : line.substr(after);
  while (arguments.starts_with(L" ")) arguments.erase(0, 1);
  const HANDLE file = CreateFileW(record, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(file, arguments.data(), static_cast<DWORD>(arguments.size() * sizeof(wchar_t)), &written,
            nullptr);
  CloseHandle(file);
  wchar_t status[16] = {};
  if (!GetEnvironmentVariableW(L"ZORV_STAND_IN_STATUS", status, 16)) return 0;
  return static_cast<int>(std::wcstol(status, nullptr, 10));
}
