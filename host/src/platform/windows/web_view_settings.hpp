// The web view's settings: a page in a window, not a browser. Scripts on, zoom keys, pinch zoom
// and swiping through the history off in every build; a release build also leaves out the
// browser's keys (find, print, reload, back), its status bar, its context menu and the
// developer tools, which a developer build keeps for the one developing the page.
#pragma once

#include "platform/windows/build_kind.hpp"
#include "platform/windows/webview2.hpp"
#include "result.hpp"

namespace zorv::platform::windows {

// Applies the settings for `kind` to `view`. A setting of an interface that the installed
// runtime lacks (ICoreWebView2Settings3, 5, 6) stays as the runtime has it.
Result<> apply_web_view_settings(ICoreWebView2* view, BuildKind kind);

}  // namespace zorv::platform::windows
