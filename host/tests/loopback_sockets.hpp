// TCP sockets on 127.0.0.1 for tests, on BSD sockets or on Winsock: the only place where the
// tests' own network code differs between the systems.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// windows.h defines these old pointer qualifiers away; tests use them as names.
#undef near
#undef far
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zorv::testing {

namespace sockets {

#ifdef _WIN32
using Handle = SOCKET;
inline constexpr Handle NO_SOCKET = INVALID_SOCKET;
inline constexpr int SEND_FLAGS = 0;
inline constexpr int SEND_SIDE = SD_SEND;
using Length = int;
using ReceiveLimit = DWORD;  // milliseconds
inline constexpr ReceiveLimit TEN_SECONDS = 10'000;
#else
using Handle = int;
inline constexpr Handle NO_SOCKET = -1;
// A peer that went away ends the send, not the test program.
inline constexpr int SEND_FLAGS = MSG_NOSIGNAL;
inline constexpr int SEND_SIDE = SHUT_WR;
using Length = socklen_t;
using ReceiveLimit = timeval;
inline constexpr ReceiveLimit TEN_SECONDS{10, 0};
#endif

// A new TCP socket; Winsock is started on first use.
inline Handle open_tcp() {
#ifdef _WIN32
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return NO_SOCKET;
#endif
  return ::socket(AF_INET, SOCK_STREAM, 0);
}

inline void close_handle(Handle handle) {
  if (handle == NO_SOCKET) return;
#ifdef _WIN32
  closesocket(handle);
#else
  close(handle);
#endif
}

inline sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

}  // namespace sockets

// A socket bound to a free loopback port, for tests that need a port where no server answers,
// or a listener whose queue they fill.
class LoopbackSocket {
 public:
  LoopbackSocket() : socket_(sockets::open_tcp()), address_(sockets::loopback_address(0)) {
    sockets::Length length = sizeof address_;
    if (socket_ == sockets::NO_SOCKET || bind(socket_, address(), length) != 0 ||
        getsockname(socket_, address(), &length) != 0) {
      sockets::close_handle(socket_);
      throw std::runtime_error("cannot bind a loopback socket");
    }
  }
  ~LoopbackSocket() { sockets::close_handle(socket_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  // Listens with a queue of `backlog` connections; true when it does.
  bool listen(int backlog) { return ::listen(socket_, backlog) == 0; }

  // Starts connecting to `listener` without waiting for the connection.
  void start_connecting(LoopbackSocket& listener) {
#ifdef _WIN32
    u_long non_blocking = 1;
    ioctlsocket(socket_, FIONBIO, &non_blocking);
#else
    fcntl(socket_, F_SETFL, O_NONBLOCK);
#endif
    // The connection is under way when this returns; whether it holds shows when it is used.
    static_cast<void>(connect(socket_, listener.address(), sizeof(sockaddr_in)));
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(ntohs(address_.sin_port)) + std::string{path};
  }

 private:
  sockaddr* address() {
    return reinterpret_cast<sockaddr*>(&address_);
  }

  sockets::Handle socket_;
  sockaddr_in address_;
};

// A blocking client connection to 127.0.0.1:`port`; receive() waits at most ten seconds for
// each piece, so that nothing the peer does keeps a test waiting for ever.
class LoopbackClientSocket {
 public:
  explicit LoopbackClientSocket(std::uint16_t port) : socket_(sockets::open_tcp()) {
    if (socket_ == sockets::NO_SOCKET) return;
    const sockaddr_in address = sockets::loopback_address(port);
    connected_ = connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&sockets::TEN_SECONDS),
               sizeof sockets::TEN_SECONDS);
  }
  ~LoopbackClientSocket() { sockets::close_handle(socket_); }
  LoopbackClientSocket(const LoopbackClientSocket&) = delete;
  LoopbackClientSocket& operator=(const LoopbackClientSocket&) = delete;

  bool connected() const { return connected_; }

  // Sends all of `bytes`, stopping at the first failure.
  void send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto sent = send(socket_, bytes.data(), static_cast<int>(bytes.size()), sockets::SEND_FLAGS);
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  // Tells the peer that nothing more will come.
  void end_sending() { shutdown(socket_, sockets::SEND_SIDE); }

  // What arrived: a positive count of bytes, 0 when the peer closed orderly, or a negative
  // number for a reset, a failure or the time limit.
  long receive(std::span<char> buffer) {
    return static_cast<long>(recv(socket_, buffer.data(), static_cast<int>(buffer.size()), 0));
  }

 private:
  sockets::Handle socket_;
  bool connected_ = false;
};

}  // namespace zorv::testing
