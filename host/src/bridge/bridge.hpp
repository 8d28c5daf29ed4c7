// The command bridge: the one place where the page's messages are read, calls are routed to the
// commands, replies and events are written, and the program ends. A shell hands over each raw
// message and posts back the text the bridge gives it; it supplies only the window's thread,
// the posting and the closing of the window.
//
// The way of a call: the shell's message() -> the call read and routed to the command handler
// -> the command's outcome -> a reply posted on the window's thread, to the document that made
// the call; or, for a command that hands over to an installer, the end of the program.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/recovery_budget.hpp"
#include "bridge/reply.hpp"
#include "platform/shell.hpp"
#include "platform/single_instance.hpp"
#include "result.hpp"

namespace zorv {

// Handles one command call; returns false to decline a name it does not know. Otherwise it
// calls `reply` exactly once, at once or later from any thread.
using CommandHandler = std::function<bool(const std::string& name, const nlohmann::json& args, Reply reply)>;

// Runs once on the window's thread when the window is up; a failure ends the program.
using SetupStep = std::function<Result<>()>;

class Bridge final : public platform::WindowEvents, public std::enable_shared_from_this<Bridge> {
 public:
  // `claim`, this launcher's claim on the desktop session (if it holds one), is given up as the
  // window goes, so that a launcher started while this one writes its storage runs.
  explicit Bridge(std::shared_ptr<platform::Shell> shell,
                  std::shared_ptr<platform::InstanceClaim> claim = nullptr)
      : shell_(std::move(shell)), claim_(std::move(claim)) {}

  // Shows the window on `content`, hands each call to `commands` and runs `setup` once the window
  // stands, until the program ends. Returns its exit status, or the failure that stopped it,
  // once the player has been told (platform::SETUP_FAILED and the reason).
  Result<int> run(const platform::WindowContent& content, CommandHandler commands, SetupStep setup);

  // Broadcasts `event` with `payload` to the page. Safe from any thread; dropped once the
  // program ends.
  void emit(const std::string& event, const OutJson& payload);

  // Ends the program with `status`: the one way it ends, whatever the cause. Safe from any
  // thread; the first call wins.
  void end(int status);

  // `step` runs on the window's thread the moment an end is asked for, whatever asks for it,
  // before the window goes. Given before run().
  void on_end(std::function<void()> step) { on_end_ = std::move(step); }

  // platform::WindowEvents, on the window's thread.
  void opened() override;
  void message(std::string_view text) override;
  void new_document() override;
  void close_requested() override;
  bool page_failed(std::string_view reason) override;

 private:
  Reply reply_to(std::uint64_t call);
  void post(std::optional<std::uint64_t> document, std::string message);
  void finish(int status, std::string failure);

  const std::shared_ptr<platform::Shell> shell_;
  const std::shared_ptr<platform::InstanceClaim> claim_;
  CommandHandler commands_;
  SetupStep setup_;
  std::function<void()> on_end_;
  std::atomic<bool> ending_ = false;
  std::uint64_t document_ = 0;  // window thread only
  std::string failure_;         // window thread only
  RecoveryBudget recoveries_;   // window thread only
};

}  // namespace zorv
