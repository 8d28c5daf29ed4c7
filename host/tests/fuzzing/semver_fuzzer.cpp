// Feeds up to three lines of arbitrary bytes to the reader of version strings and checks that an
// accepted version is written back as it was read, and that precedence is a total order on them.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.hpp"
#include "update/semver.hpp"

namespace {

using zorv::fuzzing::require;
using zorv::update::parse_semver;
using zorv::update::SemVer;

// The version in its usual form, without build metadata.
std::string written(const SemVer& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  for (std::size_t i = 0; i < version.pre_release.size(); ++i)
    text += (i == 0 ? "-" : ".") + version.pre_release[i];
  return text;
}

std::strong_ordering reversed(std::strong_ordering order) {
  return 0 <=> order;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = zorv::fuzzing::as_text(data, size);
  std::vector<SemVer> versions;
  for (int line = 0; line < 3 && !text.empty(); ++line) {
    const std::size_t end = text.find('\n');
    const std::string_view candidate = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const std::optional<SemVer> version = parse_semver(candidate);
    if (!version) continue;
    // Numbers never have leading zeros, so the text before any build metadata is the usual form,
    // and reading that form gives the same version.
    require(candidate.substr(0, candidate.find('+')) == written(*version));
    const std::optional<SemVer> again = parse_semver(written(*version));
    require(again && *again == *version && again->pre_release == version->pre_release);
    versions.push_back(*version);
  }

  for (const SemVer& a : versions) {
    require((a <=> a) == 0);
    for (const SemVer& b : versions) {
      const std::strong_ordering ab = a <=> b;
      require((b <=> a) == reversed(ab));
      // Equal precedence is the same version apart from build metadata.
      require((ab == 0) == (written(a) == written(b)));
      for (const SemVer& c : versions) {
        if (ab <= 0 && (b <=> c) <= 0) require((a <=> c) <= 0);
      }
    }
  }
  return 0;
}
