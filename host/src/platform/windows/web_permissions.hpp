// WebView2's permission requests decided by the page's rule (page_permissions.hpp): the page's
// own microphone, and in a developer build its local network; every other request is denied.
// No decision is kept in the profile, so each request is decided here again.
#pragma once

#include <string_view>

#include "platform/windows/build_kind.hpp"
#include "platform/windows/webview2.hpp"

namespace zorv::platform::windows {

// The kinds of the local network and of this computer's own services, which runtimes from version
// 159 ask for once they enforce Local Network Access. The pinned SDK does not name them yet; these
// are their values in WebView2.h of the SDK 1.0.4402.50, after PERSISTENT_STORAGE (13).
inline constexpr auto PERMISSION_KIND_LOCAL_NETWORK = static_cast<COREWEBVIEW2_PERMISSION_KIND>(14);
inline constexpr auto PERMISSION_KIND_LOOPBACK_NETWORK = static_cast<COREWEBVIEW2_PERMISSION_KIND>(15);

// Whether the document at `uri` (the requesting origin) gets permission `kind` in a build of
// `build`.
bool permission_allowed(COREWEBVIEW2_PERMISSION_KIND kind, std::string_view uri, BuildKind build);

// Decides one PermissionRequested event, and keeps the decision out of the profile where the
// runtime offers that (ICoreWebView2PermissionRequestedEventArgs3).
HRESULT answer_permission_request(ICoreWebView2PermissionRequestedEventArgs* request, BuildKind build);

}  // namespace zorv::platform::windows
