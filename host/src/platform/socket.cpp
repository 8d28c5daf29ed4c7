// The loopback listener and its connections, the same on every system over the calls of
// socket_calls.hpp.
#include <memory>
#include <utility>
#include <vector>

#include "platform/backend.hpp"
#include "platform/socket_calls.hpp"

namespace zorv::platform::backend {
namespace {

constexpr int LISTEN_BACKLOG = 128;
// Bytes of unread input thrown away at most when a connection is closed.
constexpr std::size_t DISCARD_LIMIT = std::size_t{64} * 1024;

class SocketConnection final : public Connection {
 public:
  explicit SocketConnection(NativeSocket socket) : socket_(socket) {}
  ~SocketConnection() override { close(); }
  SocketConnection(const SocketConnection&) = delete;
  SocketConnection& operator=(const SocketConnection&) = delete;

  NativeSocket socket() const { return socket_; }

  Result<> make_non_blocking() override { return set_non_blocking(socket_); }

  ReceiveResult receive(std::span<char> buffer) override { return receive_some(socket_, buffer); }

  void send_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const std::optional<std::size_t> sent = send_some(socket_, bytes);
      if (!sent) return;
      bytes.remove_prefix(*sent);
    }
  }

  void close() override {
    if (socket_ == NO_SOCKET) return;
    // Closing a socket with unread input makes the system answer with a reset, which can make
    // the peer lose the answer it has not read yet. Finish sending first, then drop what the
    // peer has sent so far, without waiting for more.
    shut_down_sending(socket_);
    if (set_non_blocking(socket_)) {
      char scratch[4096];
      for (std::size_t discarded = 0; discarded < DISCARD_LIMIT;) {
        const ReceiveResult got = receive_some(socket_, scratch);
        if (got.status != ReceiveStatus::data) break;
        discarded += got.size;
      }
    }
    close_socket(std::exchange(socket_, NO_SOCKET));
  }

 private:
  NativeSocket socket_;
};

class SocketLoopbackListener final : public LoopbackListener {
 public:
  explicit SocketLoopbackListener(NativeSocket socket) : socket_(socket) {}
  ~SocketLoopbackListener() override { close(); }
  SocketLoopbackListener(const SocketLoopbackListener&) = delete;
  SocketLoopbackListener& operator=(const SocketLoopbackListener&) = delete;

  Result<std::uint16_t> port() const override { return local_port(socket_); }

  Result<> make_non_blocking() override { return set_non_blocking(socket_); }

  void wait_for_activity(std::span<Connection* const> open, std::chrono::milliseconds longest,
                         bool new_connections) override {
    std::vector<NativeSocket> watched;
    watched.reserve(open.size() + 1);
    if (new_connections) watched.push_back(socket_);
    // Every connection here was accepted by this listener.
    for (Connection* connection : open)
      watched.push_back(static_cast<SocketConnection*>(connection)->socket());
    wait_until_readable(watched, longest);
  }

  AcceptResult accept() override {
    const Accepted accepted = accept_connection(socket_);
    if (accepted.status != AcceptStatus::accepted) return {accepted.status, nullptr};
    return {AcceptStatus::accepted, std::make_unique<SocketConnection>(accepted.socket)};
  }

  void close() override {
    if (socket_ != NO_SOCKET) close_socket(std::exchange(socket_, NO_SOCKET));
  }

 private:
  NativeSocket socket_;
};

class LoopbackNetwork final : public Network {
 public:
  Result<std::unique_ptr<LoopbackListener>> listen_on_loopback() override {
    const Result<NativeSocket> socket = open_loopback_listener(LISTEN_BACKLOG);
    if (!socket) return failure(socket.error());
    return std::make_unique<SocketLoopbackListener>(*socket);
  }
};

}  // namespace

std::shared_ptr<Network> make_network() {
  return std::make_shared<LoopbackNetwork>();
}

}  // namespace zorv::platform::backend
