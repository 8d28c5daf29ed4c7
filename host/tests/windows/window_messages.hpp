// Runs the calling thread's window messages while a test waits for what they bring about.
#pragma once

#include <windows.h>

#include <chrono>
#include <thread>

namespace zorv::testing {

// Runs this thread's messages until `done` holds; false if it still does not after ten seconds.
template <typename Condition>
bool pump_until(Condition done) {
  using namespace std::chrono_literals;
  for (const auto give_up = std::chrono::steady_clock::now() + 10s; !done();) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace zorv::testing
