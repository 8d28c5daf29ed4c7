// Test helper for the Windows platform tests: runs until the file named by its first argument
// is gone, then ends. What it was handed (a lock) it holds for as long as it runs.
#include <windows.h>
// after windows.h
#include <shellapi.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args || count < 2) return 2;
  while (GetFileAttributesW(args[1]) != INVALID_FILE_ATTRIBUTES) Sleep(20);
  return 0;
}
