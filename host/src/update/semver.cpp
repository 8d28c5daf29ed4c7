/*
 * Parses version texts and puts the results in order. Parsing cuts from the end inwards: first the
 * build part after `+`, then the pre-release after `-`, and what is left must be three numbers.
 * The order is decided by those numbers, and by the pre-release identifiers only when the numbers
 * tie. The parser refuses numeric identifiers with a leading zero, and the comparison by length
 * relies on that.
 */
#include "update/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace zorv::update {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
  });
}

// A numeric identifier: digits without a leading zero (a lone "0" is fine).
bool is_number(std::string_view s) {
  return is_digits(s) && (s.size() == 1 || s[0] != '0');
}

// Empty parts are kept: `1..2` gives three parts and an empty text gives one. The checks on each
// part then refuse stray dots. The views point into `text`.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Digits beyond the 64-bit range make from_chars report an error, so they give nothing instead of
// a wrapped value.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!is_number(s)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Numeric identifiers have no leading zeros, so the shorter one is the smaller; this holds for
// numbers of any length.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a);
  const bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // `9` ranks below `10` by length, and `10` below `11` by text.
    if (const auto by_length = a.size() <=> b.size(); by_length != 0) return by_length;
    return a.compare(b) <=> 0;
  }
  // A number ranks below a word: `1.0.0-1` comes before `1.0.0-alpha`.
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  // The build part has to go first because it may hold a `-` itself: in `1.0.0+a-b` the dash
  // starts no pre-release.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    const auto build = split(text.substr(plus + 1), '.');
    if (!std::all_of(build.begin(), build.end(), is_identifier)) return std::nullopt;
    text = text.substr(0, plus);
  }

  SemVer version;
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (std::string_view id : split(text.substr(dash + 1), '.')) {
      // `01` is refused, while `01a` is not a number and may start with a zero.
      if (!is_identifier(id) || (is_digits(id) && !is_number(id))) return std::nullopt;
      version.pre_release.emplace_back(id);
    }
    text = text.substr(0, dash);
  }

  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = parse_number(core[0]);
  const auto minor = parse_number(core[1]);
  const auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (const auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0)
    return c;
  // A release ranks above every pre-release of the same version.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // With all shared identifiers equal, the longer list ranks higher: `alpha` comes before
  // `alpha.1`.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace zorv::update
