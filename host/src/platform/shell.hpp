// The desktop shell: one window with its web view, the page served from memory, the command
// bridge and its events, and the event loop. The shell never knows what a command does or what
// a page file holds; it asks the core.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge.hpp"
#include "config.hpp"
#include "result.hpp"

namespace zorv::platform {

struct PageResponse {
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers a request for a page path (the URL's path, query and fragment as requested).
// Returns nothing when even the launcher page is missing.
using PageResolver = std::function<std::optional<PageResponse>(const std::string& request_path)>;

// Handles one command call; returns false to decline a name it does not know.
using CommandHandler = std::function<bool(const std::string& name, const nlohmann::json& args, Reply reply)>;

// Runs once on the main thread when the window is up; a failure stops the program.
using SetupStep = std::function<Result<>()>;

struct WindowIcon {
  int size;
  std::string png;
};

struct ShellApplication {
  config::WindowSettings window;
  std::string start_page;
  std::vector<WindowIcon> icons;
  PageResolver resolver;
  CommandHandler commands;
  SetupStep setup;
};

// The page's end of the shell, safe from any thread.
class PageChannel {
 public:
  virtual ~PageChannel() = default;

  // Broadcasts `event` with `payload` to the page; dropped once the window is gone.
  virtual void emit(const std::string& event, const OutJson& payload) = 0;

  // Ends the program with `status`: the window goes at once, the process once the page's
  // storage is safely written.
  virtual void end(int status) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Where the core sends events; the same object for the life of the program.
  virtual std::shared_ptr<PageChannel> page() = 0;

  // Opens the window on the start page, runs the setup step and the event loop until the
  // program ends. Returns the process exit status, or why the window could not be shown.
  virtual Result<int> run(ShellApplication app) = 0;
};

// Defined by each platform: the shell, or why the desktop cannot be reached.
Result<std::unique_ptr<Shell>> create_shell();

}  // namespace zorv::platform
