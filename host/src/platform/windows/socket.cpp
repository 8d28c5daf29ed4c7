// The socket calls on Winsock 2.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/socket_calls.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::backend {
namespace {

// send and recv take an int length.
constexpr std::size_t LARGEST_TRANSFER = INT_MAX;

std::string last_socket_error() {
  return windows::error_text(static_cast<DWORD>(WSAGetLastError()));
}

SOCKET handle_of(NativeSocket socket) {
  return static_cast<SOCKET>(socket);
}

// Errors after which accept() has taken no connection but the listener is sound: nothing is
// waiting, or a connection was reset while it waited in the queue.
bool is_transient_accept_error(int error) {
  return error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR || error == WSAENETDOWN;
}

// Winsock is started once for the process and stays up: sockets may outlive any one listener.
int start_winsock() {
  static const int started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return started;
}

}  // namespace

Result<NativeSocket> open_loopback_listener(int backlog) {
  if (const int error = start_winsock(); error != 0)
    return failure(windows::error_text(static_cast<DWORD>(error)));
  // Socket handles are not inherited by programs the launcher starts.
  const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return failure(last_socket_error());
  // No other program may take over the port while the listener holds it.
  BOOL exclusive = TRUE;
  setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(socket, backlog) != 0) {
    std::string error = last_socket_error();
    closesocket(socket);
    return failure(std::move(error));
  }
  return static_cast<NativeSocket>(socket);
}

Result<std::uint16_t> local_port(NativeSocket socket) {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(handle_of(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return failure(last_socket_error());
  }
  return ntohs(address.sin_port);
}

Result<> set_non_blocking(NativeSocket socket) {
  u_long non_blocking = 1;
  if (ioctlsocket(handle_of(socket), static_cast<long>(FIONBIO), &non_blocking) != 0) {
    return failure(last_socket_error());
  }
  return {};
}

Accepted accept_connection(NativeSocket listener) {
  const SOCKET socket = ::accept(handle_of(listener), nullptr, nullptr);
  if (socket != INVALID_SOCKET) return {AcceptStatus::accepted, static_cast<NativeSocket>(socket)};
  return {is_transient_accept_error(WSAGetLastError()) ? AcceptStatus::nothing_waiting
                                                       : AcceptStatus::failed};
}

ReceiveResult receive_some(NativeSocket socket, std::span<char> buffer) {
  const int got =
      recv(handle_of(socket), buffer.data(), static_cast<int>(std::min(buffer.size(), LARGEST_TRANSFER)), 0);
  if (got > 0) return {ReceiveStatus::data, static_cast<std::size_t>(got)};
  if (got == 0) return {ReceiveStatus::end};
  if (WSAGetLastError() == WSAEWOULDBLOCK) return {ReceiveStatus::nothing_yet};
  return {ReceiveStatus::failed};
}

std::optional<std::size_t> send_some(NativeSocket socket, std::string_view bytes) {
  const int sent =
      send(handle_of(socket), bytes.data(), static_cast<int>(std::min(bytes.size(), LARGEST_TRANSFER)), 0);
  if (sent == SOCKET_ERROR) return std::nullopt;
  return static_cast<std::size_t>(sent);
}

void shut_down_sending(NativeSocket socket) {
  shutdown(handle_of(socket), SD_SEND);
}

void close_socket(NativeSocket socket) {
  closesocket(handle_of(socket));
}

void wait_until_readable(std::span<const NativeSocket> sockets, std::chrono::milliseconds longest) {
  std::vector<WSAPOLLFD> watched;
  watched.reserve(sockets.size());
  for (const NativeSocket socket : sockets) {
    watched.push_back({.fd = handle_of(socket), .events = POLLRDNORM, .revents = 0});
  }
  const auto wait = std::clamp<std::chrono::milliseconds::rep>(longest.count(), 0, INT_MAX);
  WSAPoll(watched.data(), static_cast<ULONG>(watched.size()), static_cast<INT>(wait));
}

}  // namespace zorv::platform::backend
