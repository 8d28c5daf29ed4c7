#include "link_policy.hpp"

#include <string>

#include "text.hpp"

namespace zorv {

bool is_link_allowed(std::string_view link, std::string_view site_url) {
  const std::string site_prefix = std::string{site_url} + "/";
  const bool known_place = link.starts_with(site_prefix) || link.starts_with(DISCORD_INVITE_PREFIX);
  // What is checked must be what the browser gets: no white space, and nothing hidden, such as
  // a NUL that would end the text early, a bidirectional control that disguises it or a filler
  // that shows as nothing.
  return known_place && !text::contains_unicode_space(link) && !text::contains_hidden(link);
}

}  // namespace zorv
