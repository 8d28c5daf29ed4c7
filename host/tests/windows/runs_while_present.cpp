// Test helper for the Windows platform tests: runs until the file named by its first argument
// is gone, then ends. What it was handed (a lock) it holds for as long as it runs, and it owns
// a window (never shown): another program's window for the tests that need one.
#include <windows.h>
// after windows.h
#include <shellapi.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args || count < 2) return 2;
  const HWND window = CreateWindowExW(0, L"STATIC", L"runs while present", WS_POPUP, 0, 0, 10, 10, nullptr,
                                      nullptr, nullptr, nullptr);
  while (GetFileAttributesW(args[1]) != INVALID_FILE_ATTRIBUTES) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(20);
  }
  if (window) DestroyWindow(window);
  return 0;
}
