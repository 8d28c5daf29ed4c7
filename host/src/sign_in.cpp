#include "sign_in.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <thread>
#include <utility>

#include "callback_request.hpp"
#include "config.hpp"
#include "platform/random.hpp"
#include "sign_in_pages.hpp"
#include "text.hpp"

namespace zorv {

std::atomic<std::uint64_t> sign_in_generation{0};

namespace {

constexpr std::size_t STATE_BYTES = 24;
// A request line this long without a line feed is no callback; reading stops there.
constexpr std::size_t MAX_REQUEST_LINE_BYTES = 8192;
constexpr std::size_t RECEIVE_BUFFER_BYTES = 8192;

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

enum class LineStatus { read, too_long, failed };

struct RequestLine {
  LineStatus status;
  std::string text;  // up to and including the first line feed, or all there was
};

// Reads up to the first line feed or the end of the stream; what follows the line feed
// (headers, body) is never looked at.
RequestLine read_request_line(platform::Connection& connection) {
  std::string line;
  std::array<char, RECEIVE_BUFFER_BYTES> buffer;
  while (line.size() < MAX_REQUEST_LINE_BYTES) {
    const std::size_t room = std::min(MAX_REQUEST_LINE_BYTES - line.size(), buffer.size());
    const std::optional<std::size_t> received = connection.receive(std::span{buffer}.first(room));
    if (!received) return {LineStatus::failed, {}};
    if (*received == 0) return {LineStatus::read, std::move(line)};
    const std::string_view chunk{buffer.data(), *received};
    const std::size_t line_feed = chunk.find('\n');
    if (line_feed != std::string_view::npos) {
      line.append(chunk.substr(0, line_feed + 1));
      return {LineStatus::read, std::move(line)};
    }
    line.append(chunk);
  }
  return {LineStatus::too_long, {}};
}

}  // namespace

OutJson LoginResult::to_json() const {
  const auto text_or_null = [](const std::optional<std::string>& t) {
    return t ? OutJson(*t) : nullptr;
  };
  return {{"code", text_or_null(code)}, {"error", text_or_null(error)}};
}

SignInListener::SignInListener(platform::LoopbackListener socket, std::string expected_state,
                               std::uint64_t generation, AppHandle app, SignInTimings timings)
    : socket_(std::move(socket)),
      expected_state_(std::move(expected_state)),
      generation_(generation),
      app_(std::move(app)),
      timings_(timings) {}

void SignInListener::run() {
  const LoginResult result = listen();
  socket_.close();
  // A newer attempt has taken over: its listener alone speaks to the page.
  if (sign_in_generation.load() != generation_) return;
  app_->emit("login-result", result.to_json());
}

LoginResult SignInListener::listen() {
  const auto deadline = std::chrono::steady_clock::now() + timings_.deadline;
  if (socket_.make_non_blocking()) return LoginResult::failed("listen");
  for (;;) {
    // The deadline is looked at only between connections, never while one is served.
    if (std::chrono::steady_clock::now() >= deadline) return LoginResult::failed("timeout");
    platform::AcceptResult accepted = socket_.accept();
    switch (accepted.status) {
      case platform::AcceptStatus::nothing_waiting:
        socket_.wait_for_connection(timings_.accept_wait);
        break;
      case platform::AcceptStatus::failed:
        return LoginResult::failed("listen");
      case platform::AcceptStatus::accepted:
        if (std::optional<std::string> code = serve(accepted.connection))
          return LoginResult::signed_in(*code);
        break;
    }
  }
}

std::optional<std::string> SignInListener::serve(platform::Connection& connection) {
  connection.use_blocking_reads(timings_.receive_timeout);
  const RequestLine line = read_request_line(connection);
  // A broken-off, silent or garbled connection gets no answer at all.
  if (line.status == LineStatus::failed) return std::nullopt;
  if (line.status == LineStatus::read) {
    if (!text::is_valid_utf8(line.text)) return std::nullopt;
    const std::optional<SignInCallback> callback = parse_sign_in_callback(line.text);
    if (callback && is_expected_state(callback->state, expected_state_)) {
      connection.send_all(signed_in_response());
      return callback->code;
    }
  }
  connection.send_all(not_found_response());
  return std::nullopt;
}

CommandResult begin_login(const AppHandle& app, const ArgReader&) {
  return begin_login(app, SignInTimings{});
}

CommandResult begin_login(const AppHandle& app, const SignInTimings& timings) {
  std::string error;
  std::optional<platform::LoopbackListener> socket = platform::LoopbackListener::open(error);
  if (!socket) return CommandResult::fail(error);
  const std::optional<std::uint16_t> port = socket->port(error);
  if (!port) return CommandResult::fail(error);

  std::array<std::uint8_t, STATE_BYTES> random{};
  if (std::optional<std::string> failure = platform::random_bytes(random))
    return CommandResult::fail(*failure);
  std::string state = lower_hex(random);

  // From here on every older listener stays silent, even if the browser cannot be asked.
  const std::uint64_t generation = ++sign_in_generation;
  const std::string link =
      std::string{config::SITE_URL} + "/launcher/link?port=" + std::to_string(*port) + "&state=" + state;
  if (std::optional<std::string> failure = app->open_url(link)) return CommandResult::fail(*failure);

  std::thread{[listener =
                   SignInListener{std::move(*socket), std::move(state), generation, app, timings}]() mutable {
    listener.run();
  }}.detach();
  return CommandResult::success();
}

}  // namespace zorv
