#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/backend.hpp"

namespace zorv::platform::backend {
namespace {

class GetrandomSource final : public RandomSource {
 public:
  Result<> fill(std::span<std::uint8_t> out) override {
    // getrandom may return fewer bytes than asked, or be interrupted by a signal, before the
    // whole request is filled; keep asking until it is.
    std::size_t filled = 0;
    while (filled < out.size()) {
      const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        return failure(std::strerror(errno));
      }
      filled += static_cast<std::size_t>(got);
    }
    return {};
  }
};

}  // namespace

std::shared_ptr<RandomSource> make_random_source() {
  return std::make_shared<GetrandomSource>();
}

}  // namespace zorv::platform::backend
