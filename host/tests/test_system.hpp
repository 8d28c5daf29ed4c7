// The platform facilities of the machine the tests run on, for the tests that use the real
// system (loopback sockets, the file system, the HTTP client), and a command context made of them.
#pragma once

#include <utility>

#include "app_services.hpp"
#include "commands.hpp"
#include "platform/system.hpp"

namespace zorv::testing {

inline const platform::System& test_system() {
  static const platform::System system = platform::create_system("mn.zorvhold.launcher.tests");
  return system;
}

// A fresh command context on `app`: no push-to-talk key chosen, no sign-in attempt yet.
inline CommandContext test_command_context(AppHandle app) {
  return make_command_context(std::move(app), test_system(), nullptr);
}

}  // namespace zorv::testing
