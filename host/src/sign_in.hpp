// Sign-in through the player's own browser. `begin_login` opens a one-shot listener on the
// loopback interface and the website's link page, which sends the browser back to
// "/callback?code=…&state=…" on the listener's port. The listener answers the browser and
// broadcasts "login-result" to the page, if its attempt is still the latest.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "args.hpp"
#include "bridge.hpp"
#include "platform/app_handle.hpp"
#include "platform/socket.hpp"

namespace zorv {

// Counts the sign-in attempts of this process. Only the listener whose attempt number still
// equals it when the listener finishes reports to the page.
extern std::atomic<std::uint64_t> sign_in_generation;

// How long a listener waits; the defaults are the launcher's, tests shorten them.
struct SignInTimings {
  // For the callback, from the start of the listener.
  std::chrono::milliseconds deadline{300'000};
  // For a connection, before the deadline is looked at again.
  std::chrono::milliseconds accept_wait{100};
  // For each read of a request; a connection that stays silent longer is dropped.
  std::chrono::milliseconds receive_timeout{5'000};
};

// The payload of "login-result": exactly one of `code` and `error` is set.
struct LoginResult {
  std::optional<std::string> code;
  std::optional<std::string> error;

  static LoginResult signed_in(std::string code) { return {std::move(code), std::nullopt}; }
  static LoginResult failed(std::string error) { return {std::nullopt, std::move(error)}; }

  // {"code":…,"error":…}, both members always present, code first.
  OutJson to_json() const;
};

// One attempt's listener; runs on a thread of its own and owns everything it uses.
class SignInListener {
 public:
  SignInListener(platform::LoopbackListener socket, std::string expected_state, std::uint64_t generation,
                 AppHandle app, SignInTimings timings);

  // Serves connections one at a time until a valid callback, the deadline or a failure of
  // the listening socket, then closes it and reports the outcome if the attempt is still the latest.
  void run();

 private:
  LoginResult listen();
  // The code, when the connection brought the expected callback.
  std::optional<std::string> serve(platform::Connection& connection);

  platform::LoopbackListener socket_;
  std::string expected_state_;
  std::uint64_t generation_;
  AppHandle app_;
  SignInTimings timings_;
};

// The command: starts an attempt and answers null once the link page has been handed to the
// browser and the listener runs; fails with the system's or the opener's error text.
CommandResult begin_login(const AppHandle& app, const ArgReader& args);
CommandResult begin_login(const AppHandle& app, const SignInTimings& timings);

}  // namespace zorv
