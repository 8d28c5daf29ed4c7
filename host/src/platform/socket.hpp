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
#include <vector>

namespace zorv::platform {

// The system's socket handle, wide enough for every platform's kind; -1 when there is none.
using SocketHandle = std::intptr_t;

enum class ReceiveStatus {
  data,         // `size` bytes were read
  end,          // the peer will send nothing more
  nothing_yet,  // a non-blocking connection has nothing waiting
  failed,       // the connection broke
};

struct ReceiveResult {
  ReceiveStatus status;
  std::size_t size = 0;
};

// One accepted connection. Closed when destroyed.
class Connection {
 public:
  Connection() = default;
  explicit Connection(SocketHandle handle) : handle_(handle) {}
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  ~Connection();

  // Makes receive() return at once when nothing has arrived. Returns false on failure.
  bool make_non_blocking();

  // Reads what has arrived into `buffer`.
  ReceiveResult receive(std::span<char> buffer);

  // Writes all of `bytes`; stops silently at the first error (a peer that went away).
  void send_all(std::string_view bytes);

  // Ends the connection: what was sent is delivered and what the peer sent unread is
  // discarded, so the peer sees an orderly close instead of a reset.
  void close();

 private:
  friend class LoopbackListener;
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

  // Waits until a connection is waiting or one of `open` has something to read (data, its end
  // or an error), at most `longest`; may return earlier (a signal).
  void wait_for_activity(std::span<const Connection* const> open, std::chrono::milliseconds longest);

  // Takes the next waiting connection.
  AcceptResult accept();

  void close();

 private:
  explicit LoopbackListener(SocketHandle handle) : handle_(handle) {}

  SocketHandle handle_ = -1;
};

}  // namespace zorv::platform
