// Web addresses as the HTTP transfer needs them: split into their parts, checked, and a
// redirect's reference made absolute (RFC 3986).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorv::http {

// The parts of an address or of a relative reference (RFC 3986, section 3).
struct AddressParts {
  std::optional<std::string> scheme;  // lower case
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
};

// Splits `text`; the fragment, which never goes to the server, is dropped.
AddressParts split_address(std::string_view text);

// `reference`, as found in a Location header, made absolute against `base` (RFC 3986, 5.2.2).
AddressParts resolve(const AddressParts& base, const AddressParts& reference);

// The parts put back together into one address (RFC 3986, 5.3).
std::string compose_address(const AddressParts& parts);

// True for an http or https address, or only for https when `https_only`.
bool scheme_allowed(const AddressParts& address, bool https_only);

// True when `address` names a host (and a port, if any, that exists) and holds nothing that a
// request line cannot carry.
bool names_a_server(const AddressParts& address);

}  // namespace zorv::http
