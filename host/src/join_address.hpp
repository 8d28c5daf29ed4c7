// The server's join address as the website's status gives it: "203.0.113.24:7777".
#pragma once

#include <string_view>

namespace zorv {

// Four dot-separated decimal numbers of 1 to 3 digits, each at most 255, then ":" and a
// decimal port of 1 to 5 digits, at most 65535.
bool is_join_address(std::string_view address);

}  // namespace zorv
