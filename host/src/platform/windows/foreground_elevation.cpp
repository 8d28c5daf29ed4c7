#include "platform/windows/foreground_elevation.hpp"

namespace zorv::platform::windows {
namespace {

Elevation token_elevation(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return Elevation::unreadable;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  if (!read) return Elevation::unreadable;
  return elevation.TokenIsElevated ? Elevation::elevated : Elevation::not_elevated;
}

}  // namespace

Elevation process_elevation(DWORD pid) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return Elevation::unreadable;
  const Elevation elevation = token_elevation(process);
  CloseHandle(process);
  return elevation;
}

bool runs_elevated() {
  return token_elevation(GetCurrentProcess()) == Elevation::elevated;
}

bool ForegroundElevation::hides_keys(HWND window) {
  if (self_elevated_ || window == nullptr) return false;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (window == last_window_ && pid == last_pid_) return last_answer_;
  last_window_ = window;
  last_pid_ = pid;
  // A window gone meanwhile has no process (0).
  const bool ours_or_the_desktops =
      pid == 0 || pid == GetCurrentProcessId() || window == GetShellWindow() || window == GetDesktopWindow();
  last_answer_ = !ours_or_the_desktops && elevation_of_(pid) != Elevation::not_elevated;
  return last_answer_;
}

}  // namespace zorv::platform::windows
