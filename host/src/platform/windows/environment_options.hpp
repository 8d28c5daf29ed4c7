// The options the launcher creates its WebView2 environment with: the browser arguments it
// always passes, and otherwise the SDK's own defaults.
#pragma once

#include <string>

#include "platform/windows/com.hpp"
#include "platform/windows/webview2.hpp"

namespace zorv::platform::windows {

// WebRTC's mDNS host candidates make Windows Firewall ask about the runtime's process when a
// player joins voice after a runtime update: the local addresses stay as they are instead.
inline constexpr const wchar_t* BROWSER_ARGUMENTS = L"--disable-features=WebRtcHideLocalIpsWithMdns";

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring additional_browser_arguments);

}  // namespace zorv::platform::windows
