// Installing Microsoft's Edge WebView2 Runtime for the player: Microsoft's Evergreen bootstrapper
// is downloaded with the launcher's transfer rules (time-outs, a size limit, https in a release
// build), run only if Microsoft signed it, per user and silently (`/silent /install`, never
// elevated), and waited for. Blocking: run it on a worker thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/http_client.hpp"
#include "platform/windows/player_texts.hpp"
#include "result.hpp"

namespace zorv::platform::windows {

struct RuntimeInstallation {
  using Verify = std::function<Result<>(const std::filesystem::path& program)>;

  std::string bootstrapper_url;
  bool https_only;
  // Whether the downloaded program may run: Microsoft's signature, except in tests of the steps.
  Verify verify;
  // The words that name the steps.
  const PlayerTexts* texts = &ENGLISH_TEXTS;
};

// Each failure names its step, then what went wrong: "the download failed: …", "the installer is
// not Microsoft's: …" or "the installer failed: …" (in English).
Result<> install_webview2_runtime(HttpClient& http, const RuntimeInstallation& installation);

}  // namespace zorv::platform::windows
