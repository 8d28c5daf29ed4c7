// The platform facilities of the machine the tests run on, for the tests that use the real
// system (loopback sockets, the file system, the HTTP client), and a host made of them.
#pragma once

#include <utility>

#include "app_handle.hpp"
#include "commands.hpp"
#include "platform/system.hpp"

namespace zorv::testing {

inline const platform::System& test_system() {
  static const platform::System system = platform::create_system("mn.zorvhold.launcher.tests");
  return system;
}

// A fresh host on `app`: no push-to-talk key chosen, no sign-in attempt yet.
inline Host test_host(AppHandle app) {
  return make_host(std::move(app), test_system(), nullptr);
}

}  // namespace zorv::testing
