// Feeds arbitrary bytes to the parser of the sign-in callback's request line and checks that
// whatever it accepts obeys the callback's rules.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "callback_request.hpp"
#include "fuzz_checks.hpp"

namespace {

using zorv::fuzzing::require;

// Restates the accepted form independently of the parser: 1 to 100 ASCII letters, digits, "-" or
// "_", so a 101-character value fails.
bool is_valid_value(std::string_view value) {
  if (value.empty() || value.size() > 100) return false;
  for (const char c : value) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = zorv::fuzzing::as_text(data, size);
  const std::optional<zorv::SignInCallback> callback = zorv::parse_sign_in_callback(line);
  // Refusing a line is a valid outcome; the checks below bind accepted lines only.
  if (!callback) return 0;
  require(line.find("GET") != std::string_view::npos);
  require(line.find("/callback?") != std::string_view::npos);
  require(is_valid_value(callback->code));
  require(is_valid_value(callback->state));
  // Values must appear in the line as written: if "code=a%62" were decoded to "ab", the search for
  // "code=ab" would fail and abort the run.
  require(line.find("code=" + callback->code) != std::string_view::npos);
  require(line.find("state=" + callback->state) != std::string_view::npos);
  // An accepted state must match itself; mismatched states are not tried here.
  require(zorv::is_expected_state(callback->state, callback->state));
  return 0;
}
