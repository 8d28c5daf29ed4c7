#include "platform/windows/web_permissions.hpp"

#include <string>

#include "page_permissions.hpp"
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

PagePermission page_permission(COREWEBVIEW2_PERMISSION_KIND kind) {
  if (kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE) return PagePermission::microphone;
  if (kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA) return PagePermission::camera;
  if (kind > NEWEST_NAMED_KIND) return PagePermission::local_network;
  return PagePermission::other;
}

}  // namespace

bool permission_allowed(COREWEBVIEW2_PERMISSION_KIND kind, std::string_view uri, BuildKind build) {
  const PagePermission wanted[] = {page_permission(kind)};
  return is_permission_granted(uri, wanted, build == BuildKind::release);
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
