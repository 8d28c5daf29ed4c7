// What every fuzzer uses: its input as text, and a check that stops the run (a crash libFuzzer
// reports with the input) when a property of the parser does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace zorv::fuzzing {

inline void require(bool holds) {
  if (!holds) std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace zorv::fuzzing
