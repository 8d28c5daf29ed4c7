// The desktop shell on Windows, made from what it needs of the outside world, so that tests can
// run it against doubles of the WebView2 runtime.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "bridge/page_hang.hpp"
#include "platform/shell.hpp"
#include "platform/windows/build_kind.hpp"
#include "platform/windows/player_texts.hpp"
#include "platform/windows/question_dialog.hpp"
#include "platform/windows/webview2.hpp"
#include "result.hpp"

namespace zorv::platform::windows {

struct WebViewRuntime {
  CreateEnvironment create_environment;
  // Tells the player why the launcher stops, in its language; it has no console to read.
  std::function<void(const std::string& text)> show_failure;
  // Asks the player while the launcher runs (a start that never asks may leave it empty).
  std::shared_ptr<QuestionDialog> questions;
  // Installs the missing runtime, on a worker thread; when empty, the player is only told.
  std::function<Result<>()> install_runtime;
};

// How the shell sets up its web view; the defaults are the program's own.
struct WebViewPolicy {
  // The web view's settings and the permissions its page gets.
  BuildKind build = THIS_BUILD;
  // Creating the web view can fail for a moment, as when a new version starts on the profile
  // right after the old one ended: it is tried again from a new environment every
  // `retry_period`, up to `creation_attempts` times in all (about 10 s).
  std::chrono::milliseconds retry_period{250};
  int creation_attempts = 40;
  // How long a page that does not answer is waited for before the player is asked.
  PageHang::Clock::duration hang_question_after = PageHang::ASK_AFTER;
  // The language of what the launcher tells and asks the player itself; the program's is the
  // system's (create_shell).
  Language language = Language::english;
};

// Made before any window of the process: it makes the process aware of each monitor's DPI.
std::shared_ptr<Shell> make_shell(WebViewRuntime runtime, WebViewPolicy policy = {});

}  // namespace zorv::platform::windows
