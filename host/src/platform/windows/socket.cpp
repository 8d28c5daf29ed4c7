// Loopback listener on Winsock 2.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "platform/backend.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::backend {
namespace {

constexpr int LISTEN_BACKLOG = 128;
// Bytes of unread input thrown away at most when a connection is closed.
constexpr std::size_t DISCARD_LIMIT = 64 * 1024;
// send and recv take an int length.
constexpr std::size_t LARGEST_TRANSFER = INT_MAX;

std::string last_socket_error() {
  return windows::error_text(static_cast<DWORD>(WSAGetLastError()));
}

bool set_non_blocking(SOCKET socket) {
  u_long non_blocking = 1;
  return ioctlsocket(socket, static_cast<long>(FIONBIO), &non_blocking) == 0;
}

// Errors after which accept() has taken no connection but the listener is sound: nothing is
// waiting, or a connection was reset while it waited in the queue.
bool is_transient_accept_error(int error) {
  return error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR || error == WSAENETDOWN;
}

class WinsockConnection final : public Connection {
 public:
  explicit WinsockConnection(SOCKET socket) : socket_(socket) {}
  ~WinsockConnection() override { close(); }
  WinsockConnection(const WinsockConnection&) = delete;
  WinsockConnection& operator=(const WinsockConnection&) = delete;

  SOCKET socket() const { return socket_; }

  Result<> make_non_blocking() override {
    if (!set_non_blocking(socket_)) return failure(last_socket_error());
    return {};
  }

  ReceiveResult receive(std::span<char> buffer) override {
    const int got =
        recv(socket_, buffer.data(), static_cast<int>(std::min(buffer.size(), LARGEST_TRANSFER)), 0);
    if (got > 0) return {ReceiveStatus::data, static_cast<std::size_t>(got)};
    if (got == 0) return {ReceiveStatus::end};
    if (WSAGetLastError() == WSAEWOULDBLOCK) return {ReceiveStatus::nothing_yet};
    return {ReceiveStatus::failed};
  }

  void send_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const int sent =
          send(socket_, bytes.data(), static_cast<int>(std::min(bytes.size(), LARGEST_TRANSFER)), 0);
      if (sent == SOCKET_ERROR) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  void close() override {
    if (socket_ == INVALID_SOCKET) return;
    // Closing a socket with unread input makes the system answer with a reset, which can make
    // the peer lose the answer it has not read yet. Finish sending first, then drop what the
    // peer has sent so far, without waiting for more.
    shutdown(socket_, SD_SEND);
    set_non_blocking(socket_);
    char scratch[4096];
    for (std::size_t discarded = 0; discarded < DISCARD_LIMIT;) {
      const int got = recv(socket_, scratch, sizeof scratch, 0);
      if (got <= 0) break;
      discarded += static_cast<std::size_t>(got);
    }
    closesocket(std::exchange(socket_, INVALID_SOCKET));
  }

 private:
  SOCKET socket_;
};

class WinsockLoopbackListener final : public LoopbackListener {
 public:
  explicit WinsockLoopbackListener(SOCKET socket) : socket_(socket) {}
  ~WinsockLoopbackListener() override { close(); }
  WinsockLoopbackListener(const WinsockLoopbackListener&) = delete;
  WinsockLoopbackListener& operator=(const WinsockLoopbackListener&) = delete;

  Result<std::uint16_t> port() const override {
    sockaddr_in address{};
    int length = sizeof address;
    if (getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return failure(last_socket_error());
    }
    return ntohs(address.sin_port);
  }

  Result<> make_non_blocking() override {
    if (!set_non_blocking(socket_)) return failure(last_socket_error());
    return {};
  }

  void wait_for_activity(std::span<Connection* const> open, std::chrono::milliseconds longest) override {
    std::vector<WSAPOLLFD> watched;
    watched.reserve(open.size() + 1);
    watched.push_back({.fd = socket_, .events = POLLRDNORM, .revents = 0});
    // Every connection here was accepted by this listener.
    for (Connection* connection : open) {
      watched.push_back(
          {.fd = static_cast<WinsockConnection*>(connection)->socket(), .events = POLLRDNORM, .revents = 0});
    }
    const auto wait = std::clamp<std::chrono::milliseconds::rep>(longest.count(), 0, INT_MAX);
    WSAPoll(watched.data(), static_cast<ULONG>(watched.size()), static_cast<INT>(wait));
  }

  AcceptResult accept() override {
    const SOCKET connection = ::accept(socket_, nullptr, nullptr);
    if (connection != INVALID_SOCKET)
      return {AcceptStatus::accepted, std::make_unique<WinsockConnection>(connection)};
    return {
        is_transient_accept_error(WSAGetLastError()) ? AcceptStatus::nothing_waiting : AcceptStatus::failed,
        nullptr};
  }

  void close() override {
    if (socket_ != INVALID_SOCKET) closesocket(std::exchange(socket_, INVALID_SOCKET));
  }

 private:
  SOCKET socket_;
};

class WinsockNetwork final : public Network {
 public:
  // Winsock is started once for the process and stays up: listeners may outlive this object.
  WinsockNetwork() {
    static const int started = [] {
      WSADATA data{};
      return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    startup_error_ = started;
  }

  Result<std::unique_ptr<LoopbackListener>> listen_on_loopback() override {
    if (startup_error_ != 0) return failure(windows::error_text(static_cast<DWORD>(startup_error_)));
    // Socket handles are not inherited by programs the launcher starts.
    const SOCKET socket =
        WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return failure(last_socket_error());
    auto listener = std::make_unique<WinsockLoopbackListener>(socket);
    // No other program may take over the port while the listener holds it.
    BOOL exclusive = TRUE;
    setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket, LISTEN_BACKLOG) != 0) {
      return failure(last_socket_error());
    }
    return listener;
  }

 private:
  int startup_error_;
};

}  // namespace

std::shared_ptr<Network> make_network() {
  return std::make_shared<WinsockNetwork>();
}

}  // namespace zorv::platform::backend
