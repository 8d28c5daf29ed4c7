// One launcher per desktop session. The first start claims the session before any window,
// listener or key watcher exists; a later start asks the running launcher to bring its window to
// the front and ends. Two launchers would both install an update, and on Windows the second
// would keep the installer from replacing the program file.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "result.hpp"

namespace zorv::platform {

// The running launcher's claim on the session, held until the program ends or gives it up.
class InstanceClaim {
 public:
  virtual ~InstanceClaim() = default;

  // Gives the claim up, so that a launcher started from now on runs: the new version an update's
  // installer starts while this one is still ending. Safe from any thread; once is enough.
  virtual void release() = 0;

  // Takes the claim back after release(); fails when another launcher has taken it meanwhile.
  virtual Result<> reclaim() = 0;
};

struct InstanceStart {
  // This launcher's claim; none where the session offers no way to hold one (Linux without a
  // session bus), and the launcher then runs as if it were alone.
  std::shared_ptr<InstanceClaim> claim;
  // Another launcher holds the session and has been asked to bring its window to the front:
  // this start ends with status 0.
  bool another_runs = false;
};

// Claims the session for the application `app_id`. Where a later start's request reaches the
// claim (Linux: a call on the session bus), it calls `present`, from any thread; where it
// reaches the window itself (Windows: a message to the window), the shell answers it.
InstanceStart claim_single_instance(std::string_view app_id, std::function<void()> present);

}  // namespace zorv::platform
