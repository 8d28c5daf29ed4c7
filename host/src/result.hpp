// The outcome of an operation that can fail: its value, or a failure text written for the
// person who reads it (the page shows a command's failure text as it is).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace zorv {

template <typename T = void>
class [[nodiscard]] Result : public std::expected<T, std::string> {
 public:
  // clang-tidy 16 takes the default constructor this inherits for one written here that could be defaulted.
  // NOLINTNEXTLINE(modernize-use-equals-default)
  using std::expected<T, std::string>::expected;
  Result(std::expected<T, std::string> outcome) : std::expected<T, std::string>(std::move(outcome)) {}
};

// The failure of a Result: `return failure("the window could not be created");`
inline std::unexpected<std::string> failure(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace zorv
