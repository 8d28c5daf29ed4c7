// A small TCP socket interface: a listener on the loopback interface and the connections it
// accepts. Only what the sign-in listener needs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "result.hpp"

namespace zorv::platform {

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
  virtual ~Connection() = default;

  // Makes receive() return at once when nothing has arrived.
  virtual Result<> make_non_blocking() = 0;

  // Reads what has arrived into `buffer`.
  virtual ReceiveResult receive(std::span<char> buffer) = 0;

  // Writes all of `bytes`; stops silently at the first error (a peer that went away).
  virtual void send_all(std::string_view bytes) = 0;

  // Ends the connection: what was sent is delivered and what the peer sent unread is
  // discarded, so the peer sees an orderly close instead of a reset.
  virtual void close() = 0;
};

enum class AcceptStatus { accepted, nothing_waiting, failed };

struct AcceptResult {
  AcceptStatus status;
  std::unique_ptr<Connection> connection;  // when accepted
};

// A TCP listener bound to 127.0.0.1 on a port that the system picks. Closed when destroyed.
class LoopbackListener {
 public:
  virtual ~LoopbackListener() = default;

  // The port the system assigned.
  virtual Result<std::uint16_t> port() const = 0;

  // Makes accept() return at once when no connection is waiting.
  virtual Result<> make_non_blocking() = 0;

  // Waits until a connection is waiting (unless `new_connections` is false) or one of `open`
  // (connections this listener accepted) has something to read (data, its end or an error), at
  // most `longest`; may return earlier.
  virtual void wait_for_activity(std::span<Connection* const> open, std::chrono::milliseconds longest,
                                 bool new_connections = true) = 0;

  // Takes the next waiting connection.
  virtual AcceptResult accept() = 0;

  virtual void close() = 0;
};

class Network {
 public:
  virtual ~Network() = default;
  // Opens a listener (backlog 128); fails with the system's error text.
  virtual Result<std::unique_ptr<LoopbackListener>> listen_on_loopback() = 0;
};

}  // namespace zorv::platform
