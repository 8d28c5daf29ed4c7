// Starting programs that outlive the launcher, and naming the launcher's own threads.
#pragma once

#include <string>
#include <vector>

#include "platform/files.hpp"
#include "result.hpp"

namespace zorv::platform {

class Processes {
 public:
  virtual ~Processes() = default;

  // Starts the file `program` itself (no shell) with `args`, in a session of its own and
  // without waiting for it. The program inherits `handed_on`, when given, and holds that lock
  // for as long as it runs; nothing else of the launcher's open files. Fails with the system's
  // error text when it cannot be started.
  virtual Result<> start_detached(const std::string& program, const std::vector<std::string>& args,
                                  const FileLock* handed_on) = 0;

  // Names the calling thread, so that tools listing a process's threads can tell it apart.
  // Longer names are cut to what the system keeps (15 bytes on Linux).
  virtual void name_current_thread(const std::string& name) = 0;
};

}  // namespace zorv::platform
