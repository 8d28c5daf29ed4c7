// The socket calls on POSIX sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/socket_calls.hpp"

namespace zorv::platform::backend {
namespace {

// Describes the current errno, so call it before any other call that may change it.
std::string last_error() {
  return std::strerror(errno);
}

int fd_of(NativeSocket socket) {
  return static_cast<int>(socket);
}

// Errors after which accept() has taken no connection but the listener is sound: a signal,
// or a connection that failed while it waited in the queue (Linux reports such network
// errors through accept, and they are to be treated like "try again").
bool is_transient_accept_error(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ; equal ones would make a duplicate case label.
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
    // Other errors count as a failed listener, among them EMFILE, when the process has no
    // descriptors left.
    default:
      return false;
  }
}

}  // namespace

Result<NativeSocket> open_loopback_listener(int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failure(last_error());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, backlog) != 0) {
    // The text is taken before the close, which may overwrite errno.
    std::string error = last_error();
    ::close(fd);
    return failure(std::move(error));
  }
  return static_cast<NativeSocket>(fd);
}

Result<std::uint16_t> local_port(NativeSocket socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return failure(last_error());
  }
  // The port is stored in network byte order and must be converted before use as a number.
  return ntohs(address.sin_port);
}

Result<> set_non_blocking(NativeSocket socket) {
  const int flags = fcntl(fd_of(socket), F_GETFL);
  // Adds the flag to those already set; writing O_NONBLOCK alone would clear the others.
  if (flags < 0 || fcntl(fd_of(socket), F_SETFL, flags | O_NONBLOCK) != 0) return failure(last_error());
  return {};
}

Accepted accept_connection(NativeSocket listener) {
  // Close-on-exec is set as the descriptor is created, leaving no gap in which a spawned program
  // could inherit it. On Linux the new socket does not take over the listener's non-blocking mode.
  const int fd = accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) return {AcceptStatus::accepted, static_cast<NativeSocket>(fd)};
  return {is_transient_accept_error(errno) ? AcceptStatus::nothing_waiting : AcceptStatus::failed};
}

ReceiveResult receive_some(NativeSocket socket, std::span<char> buffer) {
  for (;;) {
    // Zero bytes mean that the peer has finished sending. An empty buffer would also give zero, so
    // the buffer must have room.
    const ssize_t got = recv(fd_of(socket), buffer.data(), buffer.size(), 0);
    if (got > 0) return {ReceiveStatus::data, static_cast<std::size_t>(got)};
    if (got == 0) return {ReceiveStatus::end};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReceiveStatus::nothing_yet};
    return {ReceiveStatus::failed};
  }
}

// May send only part of bytes; the caller goes on from the returned count. A signal leads to
// another try, and any other error gives nothing, including a full send buffer on a non-blocking
// socket.
std::optional<std::size_t> send_some(NativeSocket socket, std::string_view bytes) {
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process.
    const ssize_t sent = send(fd_of(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno != EINTR) return std::nullopt;
  }
}

void shut_down_sending(NativeSocket socket) {
  // Closes one direction only: the peer sees the end of the data, while receiving still works.
  shutdown(fd_of(socket), SHUT_WR);
}

void close_socket(NativeSocket socket) {
  ::close(fd_of(socket));
}

// Does not say which socket is ready or whether the time ran out; a signal can also end the wait
// early. Callers find out by trying each socket.
void wait_until_readable(std::span<const NativeSocket> sockets, std::chrono::milliseconds longest) {
  std::vector<pollfd> watched;
  watched.reserve(sockets.size());
  for (const NativeSocket socket : sockets) watched.push_back({fd_of(socket), POLLIN, 0});
  // A negative timeout would make poll wait without limit, so -5 becomes 0 and returns at once.
  poll(watched.data(), watched.size(), static_cast<int>(std::max(longest.count(), 0L)));
}

}  // namespace zorv::platform::backend
