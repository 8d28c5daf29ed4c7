#include "platform/windows/web_permissions.hpp"

#include <string>

#include "config.hpp"
#include "platform/windows/com.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::windows {
namespace {

// The newest permission kind that the SDK this launcher is built with names. Runtimes from
// version 159 add COREWEBVIEW2_PERMISSION_KIND_LOCAL_NETWORK and _LOOPBACK_NETWORK after it
// (release notes of the SDK 1.0.4392-prerelease); their values are in the newer SDK's header,
// not in ours, so every kind after this one is taken for one of the two. Once the pinned SDK
// names them, they replace this rule.
constexpr COREWEBVIEW2_PERMISSION_KIND NEWEST_NAMED_KIND = COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT;

bool is_local_network_kind(COREWEBVIEW2_PERMISSION_KIND kind) {
  return kind > NEWEST_NAMED_KIND;
}

// The runtime names the requesting origin, with or without a path.
bool is_page_origin(std::string_view uri) {
  return uri == config::PAGE_ORIGIN || config::is_page_address(uri);
}

}  // namespace

bool permission_allowed(COREWEBVIEW2_PERMISSION_KIND kind, std::string_view uri, BuildKind build) {
  if (!is_page_origin(uri)) return false;
  if (kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE) return true;
  return build == BuildKind::developer && is_local_network_kind(kind);
}

HRESULT answer_permission_request(ICoreWebView2PermissionRequestedEventArgs* request, BuildKind build) {
  LPWSTR uri = nullptr;
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  const bool known = SUCCEEDED(request->get_Uri(&uri)) && SUCCEEDED(request->get_PermissionKind(&kind));
  const std::string origin = to_utf8(take_co_string(uri));
  const bool allowed = known && permission_allowed(kind, origin, build);
  auto args = ComPtr<ICoreWebView2PermissionRequestedEventArgs>::share(request);
  if (auto unsaved = args.query<ICoreWebView2PermissionRequestedEventArgs3>(
          IID_ICoreWebView2PermissionRequestedEventArgs3))
    unsaved->put_SavesInProfile(FALSE);
  return request->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                    : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

}  // namespace zorv::platform::windows
