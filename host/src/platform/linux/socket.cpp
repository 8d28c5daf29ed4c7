#include "platform/socket.hpp"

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

namespace zorv::platform {
namespace {

constexpr int LISTEN_BACKLOG = 128;
// Bytes of unread input thrown away at most when a connection is closed.
constexpr std::size_t DISCARD_LIMIT = 64 * 1024;

int fd(SocketHandle handle) {
  return static_cast<int>(handle);
}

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

void close_handle(SocketHandle& handle) {
  if (handle < 0) return;
  ::close(fd(handle));
  handle = -1;
}

}  // namespace

Connection::Connection(Connection&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

Connection::~Connection() {
  close();
}

bool Connection::make_non_blocking() {
  return set_non_blocking(fd(handle_), true);
}

ReceiveResult Connection::receive(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = recv(fd(handle_), buffer.data(), buffer.size(), 0);
    if (got > 0) return {ReceiveStatus::data, static_cast<std::size_t>(got)};
    if (got == 0) return {ReceiveStatus::end};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReceiveStatus::nothing_yet};
    return {ReceiveStatus::failed};
  }
}

void Connection::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(fd(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void Connection::close() {
  if (handle_ < 0) return;
  // Closing a socket with unread input makes the system answer with a reset, which can make
  // the peer lose the answer it has not read yet. Finish sending first, then drop what the
  // peer has sent so far.
  shutdown(fd(handle_), SHUT_WR);
  char scratch[4096];
  for (std::size_t discarded = 0; discarded < DISCARD_LIMIT;) {
    const ssize_t got = recv(fd(handle_), scratch, sizeof scratch, MSG_DONTWAIT);
    if (got <= 0) break;
    discarded += static_cast<std::size_t>(got);
  }
  close_handle(handle_);
}

std::optional<LoopbackListener> LoopbackListener::open(std::string& error) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) {
    error = last_error();
    return std::nullopt;
  }
  LoopbackListener listener{socket};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(socket, LISTEN_BACKLOG) != 0) {
    error = last_error();
    return std::nullopt;
  }
  return listener;
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

LoopbackListener::~LoopbackListener() {
  close();
}

std::optional<std::uint16_t> LoopbackListener::port(std::string& error) const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error = last_error();
    return std::nullopt;
  }
  return ntohs(address.sin_port);
}

std::optional<std::string> LoopbackListener::make_non_blocking() {
  if (set_non_blocking(fd(handle_), true)) return std::nullopt;
  return last_error();
}

void LoopbackListener::wait_for_activity(std::span<const Connection* const> open,
                                         std::chrono::milliseconds longest) {
  std::vector<pollfd> watched;
  watched.reserve(open.size() + 1);
  watched.push_back({fd(handle_), POLLIN, 0});
  for (const Connection* connection : open) watched.push_back({fd(connection->handle_), POLLIN, 0});
  poll(watched.data(), watched.size(), static_cast<int>(std::max(longest.count(), 0L)));
}

AcceptResult LoopbackListener::accept() {
  const int connection = accept4(fd(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  if (connection >= 0) return {AcceptStatus::accepted, Connection{connection}};
  return {is_transient_accept_error(errno) ? AcceptStatus::nothing_waiting : AcceptStatus::failed,
          Connection{}};
}

void LoopbackListener::close() {
  close_handle(handle_);
}

}  // namespace zorv::platform
