#include "platform/windows/web_permissions.hpp"

#include <string>

#include "page_permissions.hpp"
#include "platform/windows/com.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::windows {
namespace {

PagePermission page_permission(COREWEBVIEW2_PERMISSION_KIND kind) {
  if (kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE) return PagePermission::microphone;
  if (kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA) return PagePermission::camera;
  if (kind == PERMISSION_KIND_LOCAL_NETWORK || kind == PERMISSION_KIND_LOOPBACK_NETWORK)
    return PagePermission::local_network;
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
