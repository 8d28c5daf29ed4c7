// What the web view grants the page without asking the player: the launcher page's own
// microphone, for voice chat, and in a developer build its reach to services on this computer
// (the development website, a local voice server); nothing else. Each web view asks in its own
// terms; a backend names what a request wants and follows the answer, and keeps no decision for
// later.
#pragma once

#include <span>
#include <string_view>

#include "build_config.hpp"

namespace zorv {

// What a web view's permission request can want.
enum class PagePermission {
  microphone,
  camera,
  local_network,  // services on this computer or the local network
  other,          // notifications, position, the clipboard, pointer lock, screen capture, ...
};

// Whether a request from the document or origin at `requesting_uri` for everything in `wanted`
// is granted: only for the launcher page itself, only the microphone and, in a build that is not
// a `release` one, the local network.
bool is_permission_granted(std::string_view requesting_uri, std::span<const PagePermission> wanted,
                           bool release = build::RELEASE);

}  // namespace zorv
