// One launcher per desktop session. The first start claims the session before any window,
// listener or key watcher exists; a later start asks the running launcher to bring its window to
// the front and ends. Two launchers would both install an update, and on Windows the second
// would keep the installer from replacing the program file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "result.hpp"

namespace zorv::platform {

// How a later start's request to bring the window to the front reaches the launcher: with what
// the desktop gave that start to let it take the focus (see Shell::present), from any thread.
using PresentRequest = std::function<void(const std::string& activation)>;

// The running launcher's claim on the session, held until the program ends or gives it up.
class InstanceClaim {
 public:
  virtual ~InstanceClaim() = default;

  // From now on, a later start's request calls `present`, where the request reaches the claim
  // (Linux: a call on the session bus; until then such a request is answered and dropped, the
  // window being on its way). Where it reaches the window itself (Windows: a message to the
  // window), the shell answers it and the claim has nothing to keep.
  virtual void answer_present(PresentRequest present) = 0;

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
  // It did not answer (it has stopped, or another program holds the name): the player has been
  // told so, and this start ends with status 1.
  bool another_silent = false;
};

// Claims the session for the application `app_id`. Called first of all, before the desktop is
// reached: a later start passes on the token the desktop gave it, which the toolkit takes out
// of the environment when it starts.
InstanceStart claim_single_instance(std::string_view app_id);

}  // namespace zorv::platform
