#include "page_permissions.hpp"

#include <algorithm>

#include "config.hpp"

namespace zorv {

bool is_permission_granted(std::string_view requesting_uri, std::span<const PagePermission> wanted) {
  if (wanted.empty() || !config::is_page_address(requesting_uri)) return false;
  return std::ranges::all_of(
      wanted, [](PagePermission permission) { return permission == PagePermission::microphone; });
}

}  // namespace zorv
