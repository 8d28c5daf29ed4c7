/*
 * Turns the body of an update manifest into a Manifest and picks the package entry that fits a
 * build. Parsing stops at the first problem and returns a failure that says which part is wrong,
 * so a caller never gets a half-filled manifest. Fields are reached through one lookup that treats
 * null like a missing member, and names that are not looked up are passed over. The selection
 * works on the parsed map alone.
 */
#include "update/manifest.hpp"

#include <nlohmann/json.hpp>

namespace zorv::update {
namespace {

using nlohmann::json;

// With null counted as absent, `"notes": null` gives no notes, while `"version": null` is reported
// as missing. The pointer leads into `object`.
const json* member(const json& object, std::string_view name) {
  const auto it = object.find(name);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

Result<std::string> required_text(const json& object, std::string_view name, std::string_view where) {
  const json* value = member(object, name);
  if (!value) return failure("the update manifest has no `" + std::string{name} + "`" + std::string{where});
  if (!value->is_string()) {
    return failure("the update manifest's `" + std::string{name} + "`" + std::string{where} +
                   " is not a text");
  }
  return value->get<std::string>();
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view body) {
  // The last argument turns exceptions off, so bad input comes back as a discarded value that has
  // to be tested first.
  const json document = json::parse(body, nullptr, false);
  if (document.is_discarded()) return failure("the update manifest is not valid JSON");
  if (!document.is_object()) return failure("the update manifest is not a JSON object");

  Manifest manifest;
  const Result<std::string> version_text = required_text(document, "version", "");
  if (!version_text) return failure(version_text.error());
  manifest.version_text = *version_text;
  const auto version = parse_semver(manifest.version_text);
  if (!version)
    return failure("the update manifest's version is not a semantic version: " + manifest.version_text);
  manifest.version = *version;

  if (const json* notes = member(document, "notes")) {
    if (!notes->is_string()) return failure("the update manifest's `notes` is not a text");
    manifest.notes = notes->get<std::string>();
  }

  const json* platforms = member(document, "platforms");
  if (!platforms || !platforms->is_object()) return failure("the update manifest has no `platforms` object");
  for (const auto& [key, entry] : platforms->items()) {
    const std::string where = " in platform " + key;
    // One bad entry fails the whole manifest, even if it belongs to a platform this build would
    // not select.
    if (!entry.is_object()) return failure("the update manifest's platform " + key + " is not an object");
    Result<std::string> url = required_text(entry, "url", where);
    if (!url) return failure(url.error());
    Result<std::string> signature = required_text(entry, "signature", where);
    if (!signature) return failure(signature.error());
    manifest.platforms.emplace(key, PlatformEntry{std::move(*url), std::move(*signature)});
  }
  return manifest;
}

// The result points into `manifest`, so it must not be used after the manifest is gone.
const PlatformEntry* select_entry(const Manifest& manifest, std::string_view target,
                                  std::string_view installer_kind) {
  const std::string preferred = std::string{target} + "-" + std::string{installer_kind};
  // For `linux-x86_64` and `makeself` this tries `linux-x86_64-makeself`, then `linux-x86_64`.
  for (const std::string_view key : {std::string_view{preferred}, target}) {
    if (const auto it = manifest.platforms.find(key); it != manifest.platforms.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace zorv::update
