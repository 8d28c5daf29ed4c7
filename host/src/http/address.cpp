#include "http/address.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace zorv::http {
namespace {

constexpr std::string_view SCHEME_CHARACTERS =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";

// `path` without its "." and ".." segments (RFC 3986, section 5.2.4).
std::string remove_dot_segments(std::string_view path) {
  std::string output;
  while (!path.empty()) {
    if (path.starts_with("../")) {
      path.remove_prefix(3);
    } else if (path.starts_with("./") || path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../") || path == "/..") {
      path = path.size() == 3 ? "/" : path.substr(3);
      const auto last_slash = output.rfind('/');
      output.erase(last_slash == std::string::npos ? 0 : last_slash);
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      const auto end = std::min(path.find('/', 1), path.size());
      output.append(path.substr(0, end));
      path.remove_prefix(end);
    }
  }
  return output;
}

// A port is optional; when given it is a number a server can listen on.
bool port_exists(std::string_view port) {
  if (port.empty()) return true;
  unsigned number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  return error == std::errc{} && end == port.data() + port.size() && number >= 1 && number <= 65535;
}

}  // namespace

AddressParts split_address(std::string_view text) {
  AddressParts parts;
  text = text.substr(0, text.find('#'));
  const auto colon = text.find_first_of(":/?");
  if (colon != std::string_view::npos && colon > 0 && text[colon] == ':' &&
      std::isalpha(static_cast<unsigned char>(text[0])) &&
      text.substr(0, colon).find_first_not_of(SCHEME_CHARACTERS) == std::string_view::npos) {
    std::string scheme{text.substr(0, colon)};
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    parts.scheme = std::move(scheme);
    text.remove_prefix(colon + 1);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const auto end = std::min(text.find_first_of("/?"), text.size());
    parts.authority = std::string{text.substr(0, end)};
    text.remove_prefix(end);
  }
  const auto question = text.find('?');
  if (question != std::string_view::npos) parts.query = std::string{text.substr(question + 1)};
  parts.path = std::string{text.substr(0, question)};
  return parts;
}

AddressParts resolve(const AddressParts& base, const AddressParts& reference) {
  if (reference.scheme)
    return {reference.scheme, reference.authority, remove_dot_segments(reference.path), reference.query};
  AddressParts target{base.scheme, base.authority, {}, reference.query};
  if (reference.authority) {
    target.authority = reference.authority;
    target.path = remove_dot_segments(reference.path);
  } else if (reference.path.empty()) {
    target.path = base.path;
    if (!reference.query) target.query = base.query;
  } else if (reference.path.starts_with('/')) {
    target.path = remove_dot_segments(reference.path);
  } else {
    const std::string merged = base.authority && base.path.empty()
                                   ? "/" + reference.path
                                   : base.path.substr(0, base.path.rfind('/') + 1) + reference.path;
    target.path = remove_dot_segments(merged);
  }
  return target;
}

std::string compose_address(const AddressParts& parts) {
  std::string address;
  if (parts.scheme) address += *parts.scheme + ":";
  if (parts.authority) address += "//" + *parts.authority;
  address += parts.path;
  if (parts.query) address += "?" + *parts.query;
  return address;
}

bool scheme_allowed(const AddressParts& address, bool https_only) {
  return address.scheme == "https" || (!https_only && address.scheme == "http");
}

bool names_a_server(const AddressParts& address) {
  if (!address.authority) return false;
  if (std::ranges::any_of(compose_address(address), [](unsigned char c) { return c <= ' ' || c == 0x7f; }))
    return false;
  std::string_view host = *address.authority;
  host.remove_prefix(std::min(host.rfind('@') + 1, host.size()));  // the user information
  if (host.starts_with('[')) {  // an IPv6 literal, with the port after the bracket
    const auto close = host.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    const std::string_view rest = host.substr(close + 1);
    return rest.empty() || (rest.starts_with(':') && port_exists(rest.substr(1)));
  }
  const auto colon = host.find(':');
  const std::string_view name = host.substr(0, colon);
  return !name.empty() && name.find_first_of("[]") == std::string_view::npos &&
         (colon == std::string_view::npos || port_exists(host.substr(colon + 1)));
}

}  // namespace zorv::http
