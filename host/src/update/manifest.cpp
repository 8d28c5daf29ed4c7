#include "update/manifest.hpp"

#include <nlohmann/json.hpp>

#include "update/update_error.hpp"

namespace zorv::update {
namespace {

using nlohmann::json;

const json* member(const json& object, std::string_view name) {
  const auto it = object.find(name);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::string required_text(const json& object, std::string_view name, std::string_view where) {
  const json* value = member(object, name);
  if (!value)
    throw UpdateError("the update manifest has no `" + std::string{name} + "`" + std::string{where});
  if (!value->is_string()) {
    throw UpdateError("the update manifest's `" + std::string{name} + "`" + std::string{where} +
                      " is not a text");
  }
  return value->get<std::string>();
}

}  // namespace

Manifest parse_manifest(std::string_view body) {
  const json document = json::parse(body, nullptr, false);
  if (document.is_discarded()) throw UpdateError("the update manifest is not valid JSON");
  if (!document.is_object()) throw UpdateError("the update manifest is not a JSON object");

  Manifest manifest;
  manifest.version_text = required_text(document, "version", "");
  const auto version = parse_semver(manifest.version_text);
  if (!version)
    throw UpdateError("the update manifest's version is not a semantic version: " + manifest.version_text);
  manifest.version = *version;

  if (const json* notes = member(document, "notes")) {
    if (!notes->is_string()) throw UpdateError("the update manifest's `notes` is not a text");
    manifest.notes = notes->get<std::string>();
  }

  const json* platforms = member(document, "platforms");
  if (!platforms || !platforms->is_object())
    throw UpdateError("the update manifest has no `platforms` object");
  for (const auto& [key, entry] : platforms->items()) {
    const std::string where = " in platform " + key;
    if (!entry.is_object()) throw UpdateError("the update manifest's platform " + key + " is not an object");
    manifest.platforms.emplace(
        key, PlatformEntry{required_text(entry, "url", where), required_text(entry, "signature", where)});
  }
  return manifest;
}

const PlatformEntry* select_entry(const Manifest& manifest, std::string_view target,
                                  std::string_view installer_kind) {
  const std::string preferred = std::string{target} + "-" + std::string{installer_kind};
  for (const std::string_view key : {std::string_view{preferred}, target}) {
    if (const auto it = manifest.platforms.find(key); it != manifest.platforms.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace zorv::update
