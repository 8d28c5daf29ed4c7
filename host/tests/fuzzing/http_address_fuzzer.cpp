// Feeds arbitrary bytes, as a base address on the first line and a redirect's reference after it
// (a reference alone against an https base), to the reader and resolver of web addresses and
// checks that an address is written back as it was read, that a resolved reference is absolute,
// free of "." and ".." segments and reads again as the same parts, that resolving an absolute
// one gives it back, and that a redirect the https-only rule lets through goes where it was
// checked to go.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz_checks.hpp"
#include "http/address.hpp"

namespace {

using zorv::fuzzing::require;
using zorv::http::AddressParts;
using zorv::http::compose_address;
using zorv::http::names_a_server;
using zorv::http::resolve;
using zorv::http::scheme_allowed;
using zorv::http::split_address;

constexpr std::string_view HTTPS_BASE = "https://a/b/c/d;p?q";

bool same(const AddressParts& a, const AddressParts& b) {
  return a.scheme == b.scheme && a.authority == b.authority && a.path == b.path && a.query == b.query;
}

bool has_dot_segment(std::string_view path) {
  while (true) {
    const auto slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    if (segment == "." || segment == "..") return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

// `text` split and joined again is `text` without its fragment, the scheme in lower case; its parts
// joined and split again are the same parts.
AddressParts read_back(std::string_view text) {
  AddressParts parts = split_address(text);
  std::string expected{text.substr(0, text.find('#'))};
  if (parts.scheme) expected.replace(0, parts.scheme->size(), *parts.scheme);
  require(compose_address(parts) == expected);
  require(same(split_address(compose_address(parts)), parts));
  return parts;
}

AddressParts with_path(AddressParts parts, std::string path) {
  parts.path = std::move(path);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = zorv::fuzzing::as_text(data, size);
  const auto newline = input.find('\n');
  const AddressParts base =
      read_back(newline == std::string_view::npos ? HTTPS_BASE : input.substr(0, newline));
  const AddressParts reference =
      read_back(newline == std::string_view::npos ? input : input.substr(newline + 1));
  const AddressParts target = resolve(base, reference);

  // Which parts come from the reference and which from the base (RFC 3986, 5.2.2).
  const bool own_authority = reference.scheme || reference.authority;
  require(target.scheme == (reference.scheme ? reference.scheme : base.scheme));
  require(target.authority == (own_authority ? reference.authority : base.authority));
  const bool keeps_base_path = !own_authority && reference.path.empty();
  require(target.query == (keeps_base_path && !reference.query ? base.query : reference.query));
  // Only a path of the reference has its dot segments removed; the base's is taken as it is.
  if (keeps_base_path) require(target.path == base.path);
  if (!keeps_base_path) require(!has_dot_segment(target.path));
  // A path after an authority starts with "/", or the two would read as one longer host.
  if (target.authority) require(target.path.empty() || target.path.starts_with('/'));

  // Against an absolute base the target is absolute; written out, it reads as the same parts
  // (unless it has no authority and its path starts with "//", which then reads as one), and
  // resolving it, against any base, gives it back when it has no dot segments left.
  if (base.scheme) require(target.scheme.has_value());
  if (target.scheme && (target.authority || !target.path.starts_with("//"))) {
    require(same(split_address(compose_address(target)), target));
    if (!has_dot_segment(target.path)) {
      require(same(resolve(base, target), target));
      require(same(resolve(reference, target), target));
    }
  }

  // A ".." takes the segment before it away, also a first one with no "/" before it, and a
  // leading "." segment is no segment at all.
  if (reference.scheme) {
    require(same(resolve(base, with_path(reference, "seg/../" + reference.path)),
                 resolve(base, with_path(reference, "/" + reference.path))));
    require(same(resolve(base, with_path(reference, "./" + reference.path)), target));
  }

  // The https-only rule checks the resolved parts: a relative reference keeps the base's scheme,
  // and an address that passes goes out as an https address that reads as the parts checked.
  if (!reference.scheme) require(scheme_allowed(target, true) == scheme_allowed(base, true));
  if (scheme_allowed(target, true)) require(scheme_allowed(target, false));
  if (scheme_allowed(target, true) && names_a_server(target)) {
    const std::string address = compose_address(target);
    require(address.starts_with("https://"));
    const AddressParts sent = split_address(address);
    require(same(sent, target) && scheme_allowed(sent, true) && names_a_server(sent));
  }
  return 0;
}
