// The desktop shell: one window with its web view, the page served from memory, and the event
// loop. The shell carries the bridge's messages and nothing more: it never knows what a command
// does, what a message says or what a page file holds; it asks the core (bridge/bridge.hpp).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config.hpp"
#include "result.hpp"

namespace zorv::platform {

// The words before the reason the launcher could not start, on the standard error stream.
inline constexpr std::string_view SETUP_FAILED = "Failed to setup app: ";

struct PageResponse {
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers a request for a page path (the URL's path, query and fragment as requested).
// Returns nothing when even the launcher page is missing.
using PageResolver = std::function<std::optional<PageResponse>(const std::string& request_path)>;

struct WindowIcon {
  int size;
  std::string png;
};

// What the window shows.
struct WindowContent {
  config::WindowSettings window;
  std::string start_page;
  std::vector<WindowIcon> icons;
  PageResolver resolver;
};

// What the core hears from the window, always on the window's thread.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;

  // The window and its web view stand, and the start page is on its way.
  virtual void opened() = 0;

  // One message from the page's top document.
  virtual void message(std::string_view text) = 0;

  // A new document replaces the page.
  virtual void new_document() = 0;

  // The player closed the window, or the system asked the program to end.
  virtual void close_requested() = 0;

  // The web view's page process ended or stopped answering (`reason`, a few words). True when
  // the shell is to bring the page back, whose storage keeps the player where they were; false
  // when it has failed too often, and the program then ends.
  virtual bool page_failed(std::string_view reason) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Opens the window on `content` and runs the event loop until close() has run its course.
  // Returns the status given to close(), or why the window could not be shown.
  virtual Result<int> run(const WindowContent& content, WindowEvents& events) = 0;

  // From any thread: runs `work` on the window's thread; dropped once the event loop has ended.
  virtual void run_on_window_thread(std::function<void()> work) = 0;

  // On the window's thread: hands one JSON message to the page.
  virtual void post(const std::string& message) = 0;

  // On the window's thread: the window goes at once and the page stops; the event loop ends with
  // `status` once the page's storage is safely written.
  virtual void close(int status) = 0;

  // On the window's thread: brings the window to the front, restored if it was minimised;
  // nothing before the window stands or once it has closed. A second start of the launcher
  // asks for this, passing on `activation`: what the desktop gave that start to let it take
  // the focus (its startup or activation token), or nothing.
  virtual void present(const std::string& activation) = 0;

  // Tells the player why the launcher could not start (`reason`, what follows SETUP_FAILED),
  // where they will see it.
  virtual void show_failure(std::string_view reason) = 0;
};

// Defined by each platform: the shell, or why the desktop cannot be reached.
Result<std::shared_ptr<Shell>> create_shell();

}  // namespace zorv::platform
