// Random bytes from the operating system's cryptographic random source.
#pragma once

#include <cstdint>
#include <span>

#include "result.hpp"

namespace zorv::platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills all of `out`; fails with the system's error text when the source cannot be read.
  virtual Result<> fill(std::span<std::uint8_t> out) = 0;
};

}  // namespace zorv::platform
