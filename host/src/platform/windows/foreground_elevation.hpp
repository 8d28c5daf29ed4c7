// Whether the program in the foreground keeps its keys from the launcher. Windows shields a
// program that runs as administrator from the input reading of programs that do not (user
// interface privilege isolation): while it has the foreground, GetAsyncKeyState reads every key
// as up.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

namespace zorv::platform::windows {

enum class Elevation {
  not_elevated,
  elevated,
  // The process or its token could not be opened: another user's, a protected process, or an
  // elevated program's token asked for by a program that is not.
  unreadable,
};

// The elevation of the token that the process `pid` runs with.
Elevation process_elevation(DWORD pid);

// Whether this process runs as administrator.
bool runs_elevated();

// Answers for the foreground window of each poll; the answer of a window is kept until another
// window has the foreground, since a process never changes its token's elevation.
class ForegroundElevation {
 public:
  using ElevationOf = std::function<Elevation(DWORD pid)>;

  // `self_elevated`: an elevated launcher hears every program and asks nothing.
  ForegroundElevation(bool self_elevated, ElevationOf elevation_of)
      : self_elevated_(self_elevated), elevation_of_(std::move(elevation_of)) {}

  // Whether keys pressed while `window` has the foreground are hidden from this process: its
  // program is elevated, or cannot be asked. No window, the launcher's own and the desktop's
  // never hide keys.
  bool hides_keys(HWND window);

 private:
  bool self_elevated_;
  ElevationOf elevation_of_;
  HWND last_window_ = nullptr;
  DWORD last_pid_ = 0;
  bool last_answer_ = false;
};

}  // namespace zorv::platform::windows
