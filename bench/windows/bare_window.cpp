// The baseline of the start-up benchmark on Windows: the same Win32 window and WebView2 web view
// showing the launcher's page from the same compressed table, and nothing else: no commands
// (every call fails as not found), no notifications, no worker pool, no push-to-talk watcher.
#include <windows.h>

#include <memory>

#include "assets.hpp"
#include "bridge/bridge.hpp"
#include "config.hpp"
#include "platform/windows/shell.hpp"

int main() {
  const std::string policy = zorv::config::content_security_policy();
  auto shell = zorv::platform::create_shell();
  if (!shell) return 1;
  const zorv::platform::WindowContent content{
      .window = zorv::config::MAIN_WINDOW,
      .start_page = std::string{zorv::config::START_PAGE},
      .icons = {},
      .resolver =
          [&policy](const std::string& path) { return zorv::resolve_page(path, zorv::PAGE_ASSETS, policy); },
  };
  const zorv::Result<int> status =
      std::make_shared<zorv::Bridge>(std::move(*shell))
          ->run(
              content, [](const std::string&, const nlohmann::json&, zorv::Reply) { return false; },
              []() -> zorv::Result<> { return {}; });
  return status ? *status : 1;
}
