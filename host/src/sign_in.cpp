#include "sign_in.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "callback_request.hpp"
#include "config.hpp"
#include "sign_in_pages.hpp"
#include "sign_in_proof.hpp"
#include "text.hpp"

namespace zorv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t STATE_BYTES = 24;
// A request line this long without a line feed is no callback; reading stops there.
constexpr std::size_t MAX_REQUEST_LINE_BYTES = 8192;
constexpr std::size_t RECEIVE_BUFFER_BYTES = 8192;
// How long a connection that sends nothing keeps its place in a full listener.
constexpr std::chrono::milliseconds MIN_QUIET_BEFORE_EVICTION{100};

std::string lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view DIGITS = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    hex.push_back(DIGITS[b >> 4]);
    hex.push_back(DIGITS[b & 0x0F]);
  }
  return hex;
}

}  // namespace

OutJson LoginResult::to_json() const {
  const auto text_or_null = [](const std::optional<std::string>& t) { return t ? OutJson(*t) : nullptr; };
  OutJson payload{{"code", text_or_null(code)}, {"error", text_or_null(error)}};
  if (code_verifier) payload["code_verifier"] = *code_verifier;
  return payload;
}

SignInListener::SignInListener(std::unique_ptr<platform::LoopbackListener> socket, std::string expected_state,
                               std::string code_verifier, std::uint64_t generation,
                               std::shared_ptr<const SignInGeneration> latest, AppHandle app,
                               SignInTimings timings)
    : socket_(std::move(socket)),
      expected_state_(std::move(expected_state)),
      code_verifier_(std::move(code_verifier)),
      generation_(generation),
      latest_(std::move(latest)),
      app_(std::move(app)),
      timings_(timings) {}

struct SignInListener::OpenRequest {
  std::unique_ptr<platform::Connection> connection;
  std::string line;  // what has arrived of the request line
  Clock::time_point give_up_at;
  Clock::time_point last_heard;  // accepted, or last sent something
};

void SignInListener::run() {
  const std::optional<LoginResult> ending = listen();
  socket_->close();
  if (ending) report(*ending);
}

void SignInListener::report(const LoginResult& result) const {
  // A newer attempt has taken over: its listener alone speaks to the page.
  if (latest_->load() != generation_) return;
  app_->emit("login-result", result.to_json());
}

std::optional<LoginResult> SignInListener::ended(std::string why) const {
  // The page has had a code: it either signed in or waits for the browser's own callback, and
  // a later failure of the listener tells it nothing.
  if (reported_codes_ > 0) return std::nullopt;
  return LoginResult::failed(std::move(why));
}

bool SignInListener::superseded() const {
  return latest_->load() - generation_ >= MAX_LIVE_SIGN_IN_ATTEMPTS;
}

std::optional<LoginResult> SignInListener::listen() {
  const auto deadline = Clock::now() + timings_.deadline;
  if (!socket_->make_non_blocking()) return ended("listen");
  std::vector<OpenRequest> open;
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) return ended("timeout");
    // Never reported: only the latest attempt reports, and this one is far from it.
    if (superseded()) return std::nullopt;

    // Full, as in a flood of local connections: first answer whoever has sent a whole request
    // line, then make room by the connection that has been quiet longest, if it has been quiet
    // for a while; otherwise the newcomers wait in the system's queue, where a browser's request
    // arrives whole before it is taken.
    bool held_back = false;
    for (;;) {
      if (open.size() == MAX_OPEN_CALLBACK_CONNECTIONS) {
        if (!serve(open, now)) return std::nullopt;
      }
      if (open.size() == MAX_OPEN_CALLBACK_CONNECTIONS) {
        const auto quiet = quietest(open);
        if (now - quiet->last_heard < MIN_QUIET_BEFORE_EVICTION) {
          held_back = true;
          break;
        }
        open.erase(quiet);
      }
      platform::AcceptResult accepted = socket_->accept();
      if (accepted.status == platform::AcceptStatus::nothing_waiting) break;
      if (accepted.status == platform::AcceptStatus::failed) return ended("listen");
      if (!accepted.connection->make_non_blocking()) continue;
      open.push_back({std::move(accepted.connection), {}, now + timings_.request_time, now});
    }

    if (!serve(open, now)) return std::nullopt;
    auto next_give_up = deadline;
    for (const OpenRequest& request : open) next_give_up = std::min(next_give_up, request.give_up_at);
    if (held_back)
      next_give_up = std::min(next_give_up, quietest(open)->last_heard + MIN_QUIET_BEFORE_EVICTION);

    std::vector<platform::Connection*> watched;
    watched.reserve(open.size());
    for (const OpenRequest& request : open) watched.push_back(request.connection.get());
    const auto until_next = std::chrono::ceil<std::chrono::milliseconds>(next_give_up - now);
    socket_->wait_for_activity(watched, std::min(timings_.accept_wait, until_next), !held_back);
  }
}

bool SignInListener::serve(std::vector<OpenRequest>& open, Clock::time_point now) {
  for (auto request = open.begin(); request != open.end();) {
    std::optional<std::string> code;
    const Progress progress = advance(*request, code);
    if (code) {
      report(LoginResult::signed_in(std::move(*code), code_verifier_));
      if (++reported_codes_ == MAX_REPORTED_SIGN_IN_CODES) return false;
    }
    if (progress == Progress::waiting && now < request->give_up_at) {
      ++request;
    } else {
      // Answered, broken off, or too slow: a silent drop for the last two.
      request = open.erase(request);
    }
  }
  return true;
}

std::vector<SignInListener::OpenRequest>::iterator SignInListener::quietest(std::vector<OpenRequest>& open) {
  // One that has sent nothing at all before one that has sent part of a line.
  return std::ranges::min_element(open, [](const OpenRequest& a, const OpenRequest& b) {
    return std::pair{!a.line.empty(), a.last_heard} < std::pair{!b.line.empty(), b.last_heard};
  });
}

SignInListener::Progress SignInListener::advance(OpenRequest& request, std::optional<std::string>& code) {
  std::array<char, RECEIVE_BUFFER_BYTES> buffer;
  for (;;) {
    if (request.line.size() >= MAX_REQUEST_LINE_BYTES) {
      // No callback is this long; the browser gets the not-found page.
      request.connection->send_all(not_found_response());
      return Progress::answered;
    }
    const std::size_t room = std::min(MAX_REQUEST_LINE_BYTES - request.line.size(), buffer.size());
    const platform::ReceiveResult received = request.connection->receive(std::span{buffer}.first(room));
    switch (received.status) {
      case platform::ReceiveStatus::nothing_yet:
        return Progress::waiting;
      case platform::ReceiveStatus::failed:
        return Progress::dropped;
      case platform::ReceiveStatus::end:
        code = answer(*request.connection, request.line);
        return Progress::answered;
      case platform::ReceiveStatus::data:
        break;
    }
    request.last_heard = Clock::now();
    // What follows the first line feed (headers, body) is never looked at.
    const std::string_view chunk{buffer.data(), received.size};
    const std::size_t line_feed = chunk.find('\n');
    if (line_feed != std::string_view::npos) {
      request.line.append(chunk.substr(0, line_feed + 1));
      code = answer(*request.connection, request.line);
      return Progress::answered;
    }
    request.line.append(chunk);
  }
}

std::optional<std::string> SignInListener::answer(platform::Connection& connection, std::string_view line) {
  // A garbled line gets no answer at all.
  if (!text::is_valid_utf8(line)) return std::nullopt;
  const std::optional<SignInCallback> callback = parse_sign_in_callback(line);
  if (callback && is_expected_state(callback->state, expected_state_)) {
    connection.send_all(signed_in_response());
    return callback->code;
  }
  connection.send_all(not_found_response());
  return std::nullopt;
}

CommandResult SignIn::begin_login(const AppHandle& app, const SignInTimings& timings) {
  Result<std::unique_ptr<platform::LoopbackListener>> socket = network_->listen_on_loopback();
  if (!socket) return failure(socket.error());
  const Result<std::uint16_t> port = (*socket)->port();
  if (!port) return failure(port.error());

  std::array<std::uint8_t, STATE_BYTES> random{};
  if (Result<> filled = random_->fill(random); !filled) return failure(filled.error());
  std::string state = lower_hex(random);
  Result<SignInProof> proof = make_sign_in_proof(*random_);
  if (!proof) return failure(proof.error());

  // From here on every older listener stays silent, even if the browser cannot be asked.
  const std::uint64_t generation = ++sign_in_generation;
  const std::string link = std::string{config::SITE_URL} + "/launcher/link?port=" + std::to_string(*port) +
                           "&state=" + state + "&code_challenge=" + proof->challenge +
                           "&code_challenge_method=S256";
  if (Result<> opened = app->open_url(link); !opened) return failure(opened.error());

  // The listener shares the counter, and with it this object's life, but sees nothing else of it.
  std::shared_ptr<const SignInGeneration> latest{shared_from_this(), &sign_in_generation};
  std::thread{[listener = SignInListener{std::move(*socket), std::move(state), std::move(proof->verifier),
                                         generation, std::move(latest), app, timings}]() mutable {
    listener.run();
  }}.detach();
  return OutJson{};
}

}  // namespace zorv
