#include "platform/desktop_user_start.hpp"

namespace zorv::platform {

// The Linux installer installs for the user and starts the launcher with the user's own rights.
bool hand_start_to_desktop_user() {
  return false;
}

}  // namespace zorv::platform
