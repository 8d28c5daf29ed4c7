#include "platform/windows/web_view_settings.hpp"

#include "platform/windows/com.hpp"

namespace zorv::platform::windows {

Result<> apply_web_view_settings(ICoreWebView2* view, BuildKind kind) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view->get_Settings(settings.put())) || !settings)
    return failure("the web view's settings could not be read");
  const BOOL developer = kind == BuildKind::developer ? TRUE : FALSE;
  settings->put_IsScriptEnabled(TRUE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreDevToolsEnabled(developer);
  settings->put_AreDefaultContextMenusEnabled(developer);
  settings->put_IsStatusBarEnabled(developer);
  // F12 and Ctrl+Shift+I open the developer tools through these keys too.
  if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
    keys->put_AreBrowserAcceleratorKeysEnabled(developer);
  // The zoom keys alone leave a touchpad's pinch zooming the page.
  if (auto pinch = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
    pinch->put_IsPinchZoomEnabled(FALSE);
  if (auto swipe = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6))
    swipe->put_IsSwipeNavigationEnabled(FALSE);
  return {};
}

}  // namespace zorv::platform::windows
