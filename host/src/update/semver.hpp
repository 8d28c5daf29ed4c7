// Semantic versions (major.minor.patch, an optional pre-release after "-", optional build
// metadata after "+") and their precedence: pre-releases come before the release, their
// identifiers compare numerically or in ASCII order, and build metadata is ignored.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // empty for a release
};

// Returns nothing for a text that is not a semantic version.
std::optional<SemVer> parse_semver(std::string_view text);

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
inline bool operator==(const SemVer& a, const SemVer& b) {
  return (a <=> b) == 0;
}

}  // namespace zorv::update
