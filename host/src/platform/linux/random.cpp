#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace zorv::platform {

std::optional<std::string> random_bytes(std::span<std::uint8_t> out) {
  // getrandom may return fewer bytes than asked, or be interrupted by a signal, before the
  // whole request is filled; keep asking until it is.
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    filled += static_cast<std::size_t>(got);
  }
  return std::nullopt;
}

}  // namespace zorv::platform
