// What the web view grants the page without asking the player: the launcher page's own
// microphone, for voice chat, and nothing else. Each web view asks in its own terms; a backend
// names what a request wants and follows the answer, and keeps no decision for later.
#pragma once

#include <span>
#include <string_view>

namespace zorv {

// What a web view's permission request can want.
enum class PagePermission {
  microphone,
  camera,
  other,  // notifications, position, the clipboard, pointer lock, screen capture, ...
};

// Whether a request from the document at `requesting_uri` for everything in `wanted` is
// granted: only the microphone alone, and only for the launcher page itself.
bool is_permission_granted(std::string_view requesting_uri, std::span<const PagePermission> wanted);

}  // namespace zorv
