#include "join_address.hpp"

#include <cstddef>

namespace zorv {
namespace {

// Reads 1 to `max_digits` decimal digits at `at` into `value`; advances `at`.
bool read_number(std::string_view s, std::size_t& at, std::size_t max_digits, unsigned long& value) {
  const std::size_t start = at;
  value = 0;
  while (at < s.size() && at - start < max_digits && s[at] >= '0' && s[at] <= '9') {
    value = value * 10 + static_cast<unsigned long>(s[at] - '0');
    ++at;
  }
  return at > start;
}

}  // namespace

bool is_join_address(std::string_view address) {
  std::size_t at = 0;
  unsigned long value = 0;
  for (int part = 0; part < 4; ++part) {
    if (!read_number(address, at, 3, value) || value > 255) return false;
    const char separator = part < 3 ? '.' : ':';
    if (at >= address.size() || address[at] != separator) return false;
    ++at;
  }
  return read_number(address, at, 5, value) && value <= 65535 && at == address.size();
}

}  // namespace zorv
