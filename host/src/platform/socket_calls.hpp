// The socket calls that differ between the systems. socket.cpp builds the loopback listener and
// its connections once on top of them; each backend's socket.cpp implements them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/socket.hpp"
#include "result.hpp"

namespace zorv::platform::backend {

// A socket as the system names it: a file descriptor or a Winsock SOCKET.
using NativeSocket = std::uintptr_t;
inline constexpr NativeSocket NO_SOCKET = ~NativeSocket{0};

// A TCP socket bound to 127.0.0.1 on a port the system picks and listening with `backlog`;
// never inherited by programs the launcher starts. Fails with the system's error text.
Result<NativeSocket> open_loopback_listener(int backlog);

Result<std::uint16_t> local_port(NativeSocket socket);

Result<> set_non_blocking(NativeSocket socket);

struct Accepted {
  AcceptStatus status;
  NativeSocket socket = NO_SOCKET;  // when accepted
};

// Takes the next waiting connection; a failure that leaves the listener sound counts as
// nothing waiting.
Accepted accept_connection(NativeSocket listener);

ReceiveResult receive_some(NativeSocket socket, std::span<char> buffer);

// Sends the start of `bytes`; how many went, none after an error.
std::optional<std::size_t> send_some(NativeSocket socket, std::string_view bytes);

void shut_down_sending(NativeSocket socket);

void close_socket(NativeSocket socket);

// Waits until one of `sockets` has something to read or to accept, at most `longest`.
void wait_until_readable(std::span<const NativeSocket> sockets, std::chrono::milliseconds longest);

}  // namespace zorv::platform::backend
