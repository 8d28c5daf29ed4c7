// What an update package is, as its signature says: the trusted comment that the signature
// covers names the release's version and target, so a genuine package cannot be offered under
// another version (an old one passed off as new) or for another system.
//
//   trusted comment: zorv-launcher version=0.5.0 target=linux-x86_64 kind=makeself
//
// Words are separated by one space; after "zorv-launcher" come key=value words in any order.
// `version` and `target` are required, `kind` (the installer kind) is optional, and keys this
// launcher does not know are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorv::update {

inline constexpr std::string_view SIGNED_RELEASE_MARK = "zorv-launcher";

struct SignedRelease {
  std::string version;
  std::string target;
  std::optional<std::string> kind;
};

// Nothing for a comment that is not of this form, or that names a key twice.
std::optional<SignedRelease> parse_signed_release(std::string_view trusted_comment);

}  // namespace zorv::update
