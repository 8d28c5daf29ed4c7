// A small TCP socket wrapper: a listener on the loopback interface and the connections it
// accepts. Only what the sign-in listener needs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorv::platform {

// The system's socket handle, wide enough for every platform's kind; -1 when there is none.
using SocketHandle = std::intptr_t;

// One accepted connection. Closed when destroyed.
class Connection {
 public:
  Connection() = default;
  explicit Connection(SocketHandle handle) : handle_(handle) {}
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  ~Connection();

  // Makes reads wait for data, each for at most `receive_timeout`. Failures are ignored: the
  // connection then keeps the system's settings.
  void use_blocking_reads(std::chrono::milliseconds receive_timeout);

  // Reads what has arrived into `buffer`: the number of bytes, 0 at the end of the stream,
  // nothing when the read fails or times out.
  std::optional<std::size_t> receive(std::span<char> buffer);

  // Writes all of `bytes`; stops silently at the first error (a peer that went away).
  void send_all(std::string_view bytes);

  // Ends the connection: what was sent is delivered and what the peer sent unread is
  // discarded, so the peer sees an orderly close instead of a reset.
  void close();

 private:
  SocketHandle handle_ = -1;
};

enum class AcceptStatus { accepted, nothing_waiting, failed };

struct AcceptResult {
  AcceptStatus status;
  Connection connection;  // when accepted
};

// A TCP listener bound to 127.0.0.1 on a port that the system picks. Closed when destroyed.
class LoopbackListener {
 public:
  // Creates the listener (backlog 128). On failure returns nothing and sets `error`.
  static std::optional<LoopbackListener> open(std::string& error);

  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  ~LoopbackListener();

  // The port the system assigned. On failure returns nothing and sets `error`.
  std::optional<std::uint16_t> port(std::string& error) const;

  // Makes accept() return at once when no connection is waiting. Returns the error text on failure.
  std::optional<std::string> make_non_blocking();

  // Waits until a connection is waiting, at most `longest`; may return earlier (a signal).
  void wait_for_connection(std::chrono::milliseconds longest);

  // Takes the next waiting connection.
  AcceptResult accept();

  void close();

 private:
  explicit LoopbackListener(SocketHandle handle) : handle_(handle) {}

  SocketHandle handle_ = -1;
};

}  // namespace zorv::platform
