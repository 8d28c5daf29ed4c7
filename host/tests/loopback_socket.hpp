// A TCP socket bound to a free loopback port, for tests that need a port where no server answers,
// over POSIX sockets or Winsock.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>
#include <string>
#include <string_view>

namespace zorv::test {

class LoopbackSocket {
 public:
  LoopbackSocket() {
#ifdef _WIN32
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("cannot start Winsock");
#endif
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Length length = sizeof address_;
    if (socket_ == INVALID || bind(socket_, address(), length) != 0 ||
        getsockname(socket_, address(), &length) != 0) {
      close_socket();
      throw std::runtime_error("cannot bind a loopback socket");
    }
  }
  ~LoopbackSocket() {
    close_socket();
  }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  // Listens with a queue of `backlog` connections; true when it does.
  bool listen(int backlog) {
    return ::listen(socket_, backlog) == 0;
  }

  // Starts connecting to `listener` without waiting for the connection.
  void start_connecting(LoopbackSocket& listener) {
#ifdef _WIN32
    u_long non_blocking = 1;
    ioctlsocket(socket_, FIONBIO, &non_blocking);
#else
    fcntl(socket_, F_SETFL, O_NONBLOCK);
#endif
    connect(socket_, listener.address(), sizeof(sockaddr_in));
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(ntohs(address_.sin_port)) + std::string{path};
  }

 private:
#ifdef _WIN32
  using Socket = SOCKET;
  using Length = int;
  static constexpr Socket INVALID = INVALID_SOCKET;
#else
  using Socket = int;
  using Length = socklen_t;
  static constexpr Socket INVALID = -1;
#endif

  sockaddr* address() {
    return reinterpret_cast<sockaddr*>(&address_);
  }

  void close_socket() {
#ifdef _WIN32
    if (socket_ != INVALID) closesocket(socket_);
    WSACleanup();
#else
    if (socket_ != INVALID) close(socket_);
#endif
  }

  Socket socket_ = INVALID;
  sockaddr_in address_{};
};

}  // namespace zorv::test
