// Feeds arbitrary bytes to the reader of the page's command calls and checks that whatever it
// accepts is within its limits and a call of the bridge's form.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "bridge/command_call.hpp"
#include "fuzz_checks.hpp"

namespace {

using zorv::fuzzing::require;

// Nesting of the parsed value, counted on the value itself.
std::size_t depth_of(const nlohmann::json& value) {
  std::size_t deepest = 0;
  if (value.is_structured()) {
    for (const auto& member : value) deepest = std::max(deepest, depth_of(member));
    return deepest + 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zorv::fuzzing::as_text(data, size);
  const std::optional<zorv::CommandCall> call = zorv::parse_command_call(text);
  if (!call) return 0;
  require(size <= zorv::MAX_COMMAND_CALL_BYTES);
  // The call's own object is one level around the arguments.
  require(depth_of(call->args) + 1 <= zorv::MAX_COMMAND_CALL_DEPTH);
  require(text.find("name") != std::string_view::npos);
  return 0;
}
