// Feeds arbitrary bytes, as a signature's trusted comment, to the reader of what a signed update
// package is, and checks that what it accepts was written once in the comment and reads the same
// when written again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_checks.hpp"
#include "update/signed_release.hpp"

namespace {

using zorv::fuzzing::require;
using zorv::update::parse_signed_release;
using zorv::update::SignedRelease;

// How many words of `comment` are exactly `word`.
std::size_t count_word(std::string_view comment, std::string_view word) {
  std::size_t count = 0;
  for (std::size_t start = 0; start <= comment.size();) {
    const std::size_t end = std::min(comment.find(' ', start), comment.size());
    if (comment.substr(start, end - start) == word) ++count;
    start = end + 1;
  }
  return count;
}

void require_value(std::string_view comment, std::string_view key, const std::string& value) {
  require(!value.empty() && value.find(' ') == std::string::npos);
  require(count_word(comment, std::string{key} + "=" + value) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view comment = zorv::fuzzing::as_text(data, size);
  const std::optional<SignedRelease> release = parse_signed_release(comment);
  if (!release) return 0;
  require(comment.starts_with(zorv::update::SIGNED_RELEASE_MARK));
  require_value(comment, "version", release->version);
  require_value(comment, "target", release->target);
  if (release->kind) require_value(comment, "kind", *release->kind);

  std::string rewritten = std::string{zorv::update::SIGNED_RELEASE_MARK} + " target=" + release->target +
                          " version=" + release->version;
  if (release->kind) rewritten += " kind=" + *release->kind;
  const std::optional<SignedRelease> again = parse_signed_release(rewritten);
  require(again && again->version == release->version && again->target == release->target &&
          again->kind == release->kind);
  return 0;
}
