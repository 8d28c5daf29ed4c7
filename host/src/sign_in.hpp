// Sign-in through the player's own browser. `begin_login` opens a listener on the loopback
// interface and the website's link page, which sends the browser back to
// "/callback?code=…&state=…" on the listener's port. The listener answers the browser and
// broadcasts "login-result" to the page, with the code and the verifier of the attempt's
// challenge, if its attempt is still the latest. Another local program that reads the state can
// send a callback first; its code fails the page's trade, so the listener goes on listening for
// the browser after each code it reports.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app_services.hpp"
#include "args.hpp"
#include "bridge/reply.hpp"
#include "platform/random.hpp"
#include "platform/socket.hpp"

namespace zorv {

// How many attempts keep listening at once. A newer attempt closes the oldest beyond these:
// only the latest can report to the page, and each older one holds a socket and a thread.
inline constexpr std::uint64_t MAX_LIVE_SIGN_IN_ATTEMPTS = 3;

// Connections a listener serves at once. A further one first gets the complete request lines
// answered, then closes the connection that has been quiet longest, so a crowd of idle local
// connections cannot keep the browser's callback out.
inline constexpr std::size_t MAX_OPEN_CALLBACK_CONNECTIONS = 64;

// Codes one attempt reports at most; a listener that has reported them ends.
inline constexpr std::size_t MAX_REPORTED_SIGN_IN_CODES = 8;

// How long a listener waits; the defaults are the launcher's, tests shorten them.
struct SignInTimings {
  // For the callback, from the start of the listener; honoured while connections are open.
  std::chrono::milliseconds deadline{300'000};
  // Longest sleep between two looks at the listener when nothing happens.
  std::chrono::milliseconds accept_wait{100};
  // For a connection's whole request line; a connection that has not sent it by then is
  // dropped without an answer.
  std::chrono::milliseconds request_time{5'000};
};

// The payload of "login-result": exactly one of `code` and `error` is set; a code comes with
// the verifier that the website checks it against.
struct LoginResult {
  std::optional<std::string> code;
  std::optional<std::string> error;
  std::optional<std::string> code_verifier;

  static LoginResult signed_in(std::string code, std::string code_verifier) {
    return {std::move(code), std::nullopt, std::move(code_verifier)};
  }
  static LoginResult failed(std::string error) { return {std::nullopt, std::move(error), std::nullopt}; }

  // {"code":…,"error":…}, both members always present, code first; with a code, "code_verifier"
  // last.
  OutJson to_json() const;
};

// The number of the latest sign-in attempt, which a listener reads to know whether it is still
// the latest.
using SignInGeneration = std::atomic<std::uint64_t>;

// One attempt's listener; runs on a thread of its own and owns everything it uses.
class SignInListener {
 public:
  // `latest` is the attempt counter; this listener's attempt is number `generation`.
  SignInListener(std::unique_ptr<platform::LoopbackListener> socket, std::string expected_state,
                 std::string code_verifier, std::uint64_t generation,
                 std::shared_ptr<const SignInGeneration> latest, AppHandle app, SignInTimings timings);

  // Serves its connections side by side and reports the code of each valid callback, until the
  // deadline, a failure of the listening socket, a newer attempt closing it or its last code;
  // then closes the socket. An attempt that has reported no code reports how it ended.
  void run();

 private:
  struct OpenRequest;
  enum class Progress { waiting, answered, dropped };

  // How the attempt ended, when it is to be reported.
  std::optional<LoginResult> listen();
  std::optional<LoginResult> ended(std::string why) const;
  bool superseded() const;
  // To the page, if the attempt is still the latest.
  void report(const LoginResult& result) const;
  // Reads what has arrived on every open connection, answers the complete request lines and
  // drops the connections that broke off or are too slow; false once the last code is reported.
  bool serve(std::vector<OpenRequest>& open, std::chrono::steady_clock::time_point now);
  static std::vector<OpenRequest>::iterator quietest(std::vector<OpenRequest>& open);
  // Reads what has arrived on `request`; answers it once its request line is complete.
  Progress advance(OpenRequest& request, std::optional<std::string>& code);
  // Answers a complete request line; the code, when it is the expected callback.
  std::optional<std::string> answer(platform::Connection& connection, std::string_view line);

  std::unique_ptr<platform::LoopbackListener> socket_;
  std::string expected_state_;
  std::string code_verifier_;
  std::uint64_t generation_;
  std::shared_ptr<const SignInGeneration> latest_;
  AppHandle app_;
  SignInTimings timings_;
  std::size_t reported_codes_ = 0;
};

// The sign-in attempts of this process.
class SignIn : public std::enable_shared_from_this<SignIn> {
 public:
  SignIn(std::shared_ptr<platform::Network> network, std::shared_ptr<platform::RandomSource> random)
      : network_(std::move(network)), random_(std::move(random)) {}

  // Counts the attempts. Only the listener whose attempt number still equals it when the
  // listener finishes reports to the page.
  SignInGeneration sign_in_generation{0};

  // The `begin_login` command: starts an attempt and answers null once the link page has been
  // handed to the browser and the listener runs; fails with the system's or the opener's error text.
  CommandResult begin_login(const AppHandle& app, const SignInTimings& timings = {});

 private:
  std::shared_ptr<platform::Network> network_;
  std::shared_ptr<platform::RandomSource> random_;
};

}  // namespace zorv
