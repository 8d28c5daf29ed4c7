// Feeds arbitrary bytes to the reader of the update manifest and checks that what it accepts
// holds a semantic version, reads the same when written again, and picks each platform's entry.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz_checks.hpp"
#include "update/manifest.hpp"

namespace {

using zorv::fuzzing::require;
using zorv::update::Manifest;
using zorv::update::parse_manifest;
using zorv::update::select_entry;

std::string written(const Manifest& manifest) {
  nlohmann::json document{{"version", manifest.version_text}, {"platforms", nlohmann::json::object()}};
  if (manifest.notes) document["notes"] = *manifest.notes;
  for (const auto& [key, entry] : manifest.platforms) {
    document["platforms"][key] = {{"url", entry.url}, {"signature", entry.signature}};
  }
  return document.dump();
}

bool same(const Manifest& a, const Manifest& b) {
  if (a.version_text != b.version_text || !(a.version == b.version) || a.notes != b.notes ||
      a.platforms.size() != b.platforms.size()) {
    return false;
  }
  for (const auto& [key, entry] : a.platforms) {
    const auto other = b.platforms.find(key);
    if (other == b.platforms.end() || other->second.url != entry.url ||
        other->second.signature != entry.signature) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zorv::Result<Manifest> manifest = parse_manifest(zorv::fuzzing::as_text(data, size));
  if (!manifest) {
    require(!manifest.error().empty());
    return 0;
  }
  const auto version = zorv::update::parse_semver(manifest->version_text);
  require(version && *version == manifest->version);

  const zorv::Result<Manifest> again = parse_manifest(written(*manifest));
  require(again && same(*again, *manifest));

  // A key "TARGET-KIND" is what its target and installer kind pick; a key alone picks itself
  // unless the manifest also has the key with that kind after it.
  for (const auto& [key, entry] : manifest->platforms) {
    if (const std::size_t dash = key.rfind('-'); dash != std::string::npos) {
      require(select_entry(*manifest, key.substr(0, dash), key.substr(dash + 1)) == &entry);
    }
    const std::string_view kind = "makeself";
    if (!manifest->platforms.contains(key + "-" + std::string{kind})) {
      require(select_entry(*manifest, key, kind) == &entry);
    }
  }
  return 0;
}
