// What the updater needs of the file system to hand a package to an installer: a private
// directory for it, a lock that tells whether a running process still uses it, and making the
// checked package runnable.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "result.hpp"

namespace zorv::platform {

// A lock on a file, held while this object lives and, when it is handed to a program started by
// Processes::start_detached, for as long as that program runs. The system drops it when its
// holders end, however they end.
class FileLock {
 public:
  virtual ~FileLock() = default;

  // The open lock file as the system names it: a descriptor on POSIX, a HANDLE on Windows.
  virtual std::intptr_t native_handle() const = 0;
};

// Who holds the lock of a lock file.
enum class LockHolder {
  running_process,  // a process that is still running holds it
  nobody,           // every process that held it has ended
  no_lock_file,     // there is no lock file
};

class Files {
 public:
  virtual ~Files() = default;

  // The system's directory for temporary files.
  virtual std::string temp_root() = 0;

  // Creates a new directory named `prefix` and unpredictable characters inside `parent` that
  // only the current user can enter, and returns its path.
  virtual Result<std::string> make_private_dir(const std::string& parent, std::string_view prefix) = 0;

  // Whether `path` itself (not what a link points to) is a directory of the current user.
  virtual bool is_own_directory(const std::string& path) = 0;

  // Creates the lock file `path`, which must not exist yet, and holds its lock. No other
  // process sees the file before its lock is held.
  virtual Result<std::unique_ptr<FileLock>> create_locked_file(const std::string& path) = 0;

  // Who holds the lock of the lock file `path`; never takes the lock in a way that lasts.
  virtual LockHolder lock_holder(const std::string& path) = 0;

  // Lets the current user, and nobody else, run the file.
  virtual Result<> make_executable(const std::string& path) = 0;

  // The file `path` to write from its start, created for the current user alone if it is new,
  // or to read. No program started while it is open gets it (Linux: close-on-exec; Windows: not
  // inheritable): a web process that inherited the package open for writing would keep the
  // installer from starting.
  virtual Result<std::unique_ptr<std::ostream>> create_file(const std::string& path) = 0;
  virtual Result<std::unique_ptr<std::istream>> open_file(const std::string& path) = 0;
};

}  // namespace zorv::platform
