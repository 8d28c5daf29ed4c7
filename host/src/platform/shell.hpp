// The desktop shell: one window with its web view, the page served from memory, the command
// bridge and its events, the worker pool and the setup step. The shell never knows what a
// command does or what a page file holds; it asks the core.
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
#include "platform/app_handle.hpp"

namespace zorv {

struct PageResponse {
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers a request for a page path (the URL's path, query and fragment as requested).
// Returns nothing when even the launcher page is missing.
using PageResolver = std::function<std::optional<PageResponse>(const std::string& request_path)>;

// Handles one command call; returns false to decline a name it does not know.
using CommandHandler = std::function<bool(const AppHandle& app, const std::string& name,
                                          const nlohmann::json& args, Reply reply)>;

// Runs once on the main thread when the event loop starts; returns an error text to stop the program.
using SetupStep = std::function<std::optional<std::string>(AppHandle app)>;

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

class Shell {
 public:
  virtual ~Shell() = default;

  // Opens the window on the start page, runs the setup step and the event loop until the
  // window closes. Returns the process exit status; on failure fills `error`.
  virtual int run(ShellApplication app, std::string& error) = 0;
};

// Creates the shell with its URL opener, notification service and worker pool.
// Returns nothing and fills `error` when the desktop cannot be reached.
std::unique_ptr<Shell> create_shell(std::string& error);

}  // namespace zorv
