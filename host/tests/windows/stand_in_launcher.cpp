// Test fixture: a stand-in for the launcher program in the installer's tests. It carries the
// launcher's Windows resources and, unlike the launcher under Wine, ends at once.
// Started with ZORV_STAND_IN_MARKER set to a file path, it writes its own path into that file.
#include <windows.h>

int main() {
  wchar_t marker[MAX_PATH];
  const DWORD marker_length = GetEnvironmentVariableW(L"ZORV_STAND_IN_MARKER", marker, MAX_PATH);
  if (marker_length == 0 || marker_length >= MAX_PATH) return 0;

  wchar_t self[MAX_PATH];
  const DWORD self_length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const HANDLE file =
      CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, self, self_length * sizeof(wchar_t), &written, nullptr);
  CloseHandle(file);
  return ok ? 0 : 1;
}
