#include "page_permissions.hpp"

#include <algorithm>

#include "config.hpp"

namespace zorv {

bool is_permission_granted(std::string_view requesting_uri, std::span<const PagePermission> wanted,
                           bool release) {
  const bool from_page = requesting_uri == config::PAGE_ORIGIN || config::is_page_address(requesting_uri);
  if (wanted.empty() || !from_page) return false;
  return std::ranges::all_of(wanted, [release](PagePermission permission) {
    return permission == PagePermission::microphone ||
           (!release && permission == PagePermission::local_network);
  });
}

}  // namespace zorv
