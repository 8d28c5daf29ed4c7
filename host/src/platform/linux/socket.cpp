#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/backend.hpp"

namespace zorv::platform::backend {
namespace {

constexpr int LISTEN_BACKLOG = 128;
// Bytes of unread input thrown away at most when a connection is closed.
constexpr std::size_t DISCARD_LIMIT = 64 * 1024;

std::string last_error() {
  return std::strerror(errno);
}

bool set_non_blocking(int socket, bool non_blocking) {
  const int flags = fcntl(socket, F_GETFL);
  if (flags < 0) return false;
  const int wanted = non_blocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(socket, F_SETFL, wanted) == 0;
}

// Errors after which accept() has taken no connection but the listener is sound: a signal,
// or a connection that failed while it waited in the queue (Linux reports such network
// errors through accept, and they are to be treated like "try again").
bool is_transient_accept_error(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case ENETDOWN:
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

class PosixConnection final : public Connection {
 public:
  explicit PosixConnection(int fd) : fd_(fd) {}
  ~PosixConnection() override { close(); }
  PosixConnection(const PosixConnection&) = delete;
  PosixConnection& operator=(const PosixConnection&) = delete;

  int fd() const { return fd_; }

  Result<> make_non_blocking() override {
    if (!set_non_blocking(fd_, true)) return failure(last_error());
    return {};
  }

  ReceiveResult receive(std::span<char> buffer) override {
    for (;;) {
      const ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
      if (got > 0) return {ReceiveStatus::data, static_cast<std::size_t>(got)};
      if (got == 0) return {ReceiveStatus::end};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReceiveStatus::nothing_yet};
      return {ReceiveStatus::failed};
    }
  }

  void send_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  void close() override {
    if (fd_ < 0) return;
    // Closing a socket with unread input makes the system answer with a reset, which can make
    // the peer lose the answer it has not read yet. Finish sending first, then drop what the
    // peer has sent so far.
    shutdown(fd_, SHUT_WR);
    char scratch[4096];
    for (std::size_t discarded = 0; discarded < DISCARD_LIMIT;) {
      const ssize_t got = recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
      if (got <= 0) break;
      discarded += static_cast<std::size_t>(got);
    }
    ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

class PosixLoopbackListener final : public LoopbackListener {
 public:
  explicit PosixLoopbackListener(int fd) : fd_(fd) {}
  ~PosixLoopbackListener() override { close(); }
  PosixLoopbackListener(const PosixLoopbackListener&) = delete;
  PosixLoopbackListener& operator=(const PosixLoopbackListener&) = delete;

  Result<std::uint16_t> port() const override {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return failure(last_error());
    return ntohs(address.sin_port);
  }

  Result<> make_non_blocking() override {
    if (!set_non_blocking(fd_, true)) return failure(last_error());
    return {};
  }

  void wait_for_activity(std::span<Connection* const> open, std::chrono::milliseconds longest) override {
    std::vector<pollfd> watched;
    watched.reserve(open.size() + 1);
    watched.push_back({fd_, POLLIN, 0});
    // Every connection here was accepted by this listener.
    for (Connection* connection : open) {
      watched.push_back({static_cast<PosixConnection*>(connection)->fd(), POLLIN, 0});
    }
    poll(watched.data(), watched.size(), static_cast<int>(std::max(longest.count(), 0L)));
  }

  AcceptResult accept() override {
    const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) return {AcceptStatus::accepted, std::make_unique<PosixConnection>(connection)};
    return {is_transient_accept_error(errno) ? AcceptStatus::nothing_waiting : AcceptStatus::failed, nullptr};
  }

  void close() override {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

class PosixNetwork final : public Network {
 public:
  Result<std::unique_ptr<LoopbackListener>> listen_on_loopback() override {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return failure(last_error());
    auto listener = std::make_unique<PosixLoopbackListener>(socket);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket, LISTEN_BACKLOG) != 0) {
      return failure(last_error());
    }
    return listener;
  }
};

}  // namespace

std::shared_ptr<Network> make_network() {
  return std::make_shared<PosixNetwork>();
}

}  // namespace zorv::platform::backend
