// The update manifest the website serves:
//   {"version": "0.5.0", "notes": "…", "pub_date": "…",
//    "platforms": {"linux-x86_64": {"url": "…", "signature": "…"}, …}}
// `notes` and `pub_date` are optional; every platform entry needs `url` and `signature`.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"
#include "update/semver.hpp"

namespace zorv::update {

struct PlatformEntry {
  std::string url;        // where the package is downloaded from
  std::string signature;  // base64 of the package's minisign signature file
};

struct Manifest {
  std::string version_text;  // as offered, shown to the page
  SemVer version;
  std::optional<std::string> notes;
  std::map<std::string, PlatformEntry, std::less<>> platforms;
};

// Fails for a body that is not a readable manifest.
Result<Manifest> parse_manifest(std::string_view body);

// The entry for `target`, preferring the one under `target` + "-" + `installer_kind`.
const PlatformEntry* select_entry(const Manifest& manifest, std::string_view target,
                                  std::string_view installer_kind);

}  // namespace zorv::update
