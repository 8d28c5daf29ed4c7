// Random bytes from the operating system's cryptographic random source.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zorv::platform {

// Fills all of `out`. Returns the system's error text when the source cannot be read.
std::optional<std::string> random_bytes(std::span<std::uint8_t> out);

}  // namespace zorv::platform
