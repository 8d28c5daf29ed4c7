// Test fixture: a stand-in for the launcher program in the installer's tests. It carries the
// launcher's Windows resources and, unlike the launcher under Wine, ends at once.
// Started with ZORV_STAND_IN_MARKER set to a file path, it claims the desktop session as the
// launcher does and, once it holds it, writes its own path into that file, and on a second line
// how it was started: "installer" with the installer's argument; a start that finds another
// launcher holding the session writes nothing. Started elevated by the installer it hands its
// start to the desktop's shell as the launcher does; the shell's start carries none of the
// installer's environment: it writes "shell" into the marker's usual place.
// Started with ZORV_STAND_IN_WINDOW set to a file path instead, it runs as a launcher that an
// installer must close: a window of the launcher's class that, asked to close, takes a moment
// as the launcher does to write its storage, then writes into that file what it sees of its
// installation (installation_seen.hpp), and ends. With ZORV_STAND_IN_STUCK set as well, it is
// a launcher that hangs: it never answers the request.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <filesystem>
#include <string>

#include "config.hpp"
#include "installation_seen.hpp"
#include "platform/desktop_user_start.hpp"
#include "platform/single_instance.hpp"
#include "platform/windows/desktop_user_start.hpp"
#include "platform/windows/main_window.hpp"

namespace {

constexpr UINT STORAGE_WRITE_MS = 1000;
constexpr UINT_PTR END_TIMER = 1;

std::wstring environment(const wchar_t* name) {
  wchar_t value[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return {value, length};
}

std::wstring own_path() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return {self, length};
}

bool write_file(const std::wstring& path, const void* bytes, DWORD size) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes, size, &written, nullptr);
  CloseHandle(file);
  return ok && written == size;
}

std::wstring window_mark;
bool stuck = false;

void write_what_the_installation_shows() {
  const std::string seen = zorv::testing::installation_seen(std::filesystem::path(own_path()).parent_path());
  write_file(window_mark, seen.data(), static_cast<DWORD>(seen.size()));
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      if (stuck) return 0;
      ShowWindow(window, SW_HIDE);
      SetTimer(window, END_TIMER, STORAGE_WRITE_MS, nullptr);
      return 0;
    case WM_TIMER:
      write_what_the_installation_shows();
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

int run_window() {
  const zorv::Result<HWND> window =
      zorv::platform::windows::create_main_window(zorv::config::MAIN_WINDOW, &procedure, nullptr);
  if (!window) return 1;
  ShowWindow(*window, SW_SHOWNORMAL);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  DestroyWindow(*window);
  return 0;
}

// Whether the installer's argument started this program (then it is the only one).
bool after_install() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  const bool given = args && count == 2 && args[1] == zorv::platform::windows::AFTER_INSTALL_ARGUMENT;
  LocalFree(args);
  return given;
}

}  // namespace

int main() {
  if (zorv::platform::hand_start_to_desktop_user()) return 0;
  window_mark = environment(L"ZORV_STAND_IN_WINDOW");
  stuck = !environment(L"ZORV_STAND_IN_STUCK").empty();
  if (!window_mark.empty()) return run_window();

  std::wstring marker = environment(L"ZORV_STAND_IN_MARKER");
  const bool through_shell = marker.empty();
  if (through_shell) marker = zorv::testing::usual_stand_in_marker().wstring();
  const zorv::platform::InstanceStart instance = zorv::platform::claim_single_instance(zorv::config::APP_ID);
  if (instance.another_runs) return 0;
  std::wstring written = own_path() + L"\n";
  if (through_shell) {
    written += L"shell";
  } else if (after_install()) {
    written += L"installer";
  }
  return write_file(marker, written.data(), static_cast<DWORD>(written.size() * sizeof(wchar_t))) ? 0 : 1;
}
