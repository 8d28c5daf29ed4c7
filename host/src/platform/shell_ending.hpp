// How a shell ends the program once the core closes its window: the exit status, kept from the
// first close, and how long the process outlives its window so that the web view writes what the
// page stored.
#pragma once

#include <chrono>

namespace zorv::platform {

// WebKit commits the page's storage to disk at most half a second after a change; WebView2's
// browser process writes it before it exits, which a runtime without its exit event cannot say.
inline constexpr std::chrono::milliseconds STORAGE_WRITE_GRACE{1000};

class ShellEnding {
 public:
  // Starts the end with `status`. False when it has already started: a later close changes
  // nothing.
  bool begin(int status) {
    if (begun_) return false;
    begun_ = true;
    status_ = status;
    return true;
  }

  bool begun() const { return begun_; }
  int status() const { return status_; }

 private:
  bool begun_ = false;
  int status_ = 0;
};

}  // namespace zorv::platform
