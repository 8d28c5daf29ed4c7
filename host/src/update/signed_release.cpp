/*
 * Reads a signature's trusted comment into a version, a target and an optional kind. The comment
 * is split at single spaces, its first word must be the mark, and each later word fills a slot or
 * is skipped when its key is unknown. Only the form is checked here, not whether the values fit an
 * offered update.
 */
#include "update/signed_release.hpp"

#include <vector>

namespace zorv::update {
namespace {

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  // Two spaces in a row or one at the end make an empty word, which has no `=` and so gets the
  // comment refused. The last word is added after the loop, so `front` has something to return
  // even for an empty text.
  for (std::size_t end; (end = text.find(' ')) != std::string_view::npos; text.remove_prefix(end + 1)) {
    words.push_back(text.substr(0, end));
  }
  words.push_back(text);
  return words;
}

// Sets `slot` from a value that is not empty, once.
bool set_once(std::optional<std::string>& slot, std::string_view value) {
  if (slot || value.empty()) return false;
  slot = std::string{value};
  return true;
}

}  // namespace

std::optional<SignedRelease> parse_signed_release(std::string_view trusted_comment) {
  const std::vector<std::string_view> words = words_of(trusted_comment);
  if (words.front() != SIGNED_RELEASE_MARK) return std::nullopt;
  std::optional<std::string> version;
  std::optional<std::string> target;
  std::optional<std::string> kind;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::size_t equals = words[i].find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = words[i].substr(0, equals);
    const std::string_view value = words[i].substr(equals + 1);
    std::optional<std::string>* slot = key == "version"  ? &version
                                       : key == "target" ? &target
                                       : key == "kind"   ? &kind
                                                         : nullptr;
    if (slot && !set_once(*slot, value)) return std::nullopt;
  }
  if (!version || !target) return std::nullopt;
  return SignedRelease{std::move(*version), std::move(*target), std::move(kind)};
}

}  // namespace zorv::update
