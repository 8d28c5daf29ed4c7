// A blocking TCP client socket to 127.0.0.1 for tests, on BSD sockets or on Winsock: the only
// place where the tests' own network code differs between the systems.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// windows.h defines these old pointer qualifiers away; tests use them as names.
#undef near
#undef far
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <span>
#include <string_view>

namespace zorv::testing {

class LoopbackClientSocket {
 public:
  // Connects to 127.0.0.1:`port`; receive() waits at most ten seconds for each piece, so that
  // nothing the peer does keeps a test waiting for ever.
  explicit LoopbackClientSocket(std::uint16_t port) {
#ifdef _WIN32
    static const bool winsock_started = [] {
      WSADATA data{};
      return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!winsock_started) return;
    const DWORD limit = 10'000;  // milliseconds
#else
    const timeval limit{10, 0};
#endif
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket_ == NO_SOCKET) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
  }
  ~LoopbackClientSocket() {
    if (socket_ == NO_SOCKET) return;
#ifdef _WIN32
    closesocket(socket_);
#else
    close(socket_);
#endif
  }
  LoopbackClientSocket(const LoopbackClientSocket&) = delete;
  LoopbackClientSocket& operator=(const LoopbackClientSocket&) = delete;

  bool connected() const {
    return connected_;
  }

  // Sends all of `bytes`, stopping at the first failure.
  void send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto sent = send(socket_, bytes.data(), static_cast<int>(bytes.size()), SEND_FLAGS);
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  // Tells the peer that nothing more will come.
  void end_sending() {
    shutdown(socket_, SEND_SIDE);
  }

  // What arrived: a positive count of bytes, 0 when the peer closed orderly, or a negative
  // number for a reset, a failure or the time limit.
  long receive(std::span<char> buffer) {
    return static_cast<long>(recv(socket_, buffer.data(), static_cast<int>(buffer.size()), 0));
  }

 private:
#ifdef _WIN32
  using Handle = SOCKET;
  static constexpr Handle NO_SOCKET = INVALID_SOCKET;
  static constexpr int SEND_FLAGS = 0;
  static constexpr int SEND_SIDE = SD_SEND;
#else
  using Handle = int;
  static constexpr Handle NO_SOCKET = -1;
  // A peer that went away ends the send, not the test program.
  static constexpr int SEND_FLAGS = MSG_NOSIGNAL;
  static constexpr int SEND_SIDE = SHUT_WR;
#endif

  Handle socket_ = NO_SOCKET;
  bool connected_ = false;
};

}  // namespace zorv::testing
