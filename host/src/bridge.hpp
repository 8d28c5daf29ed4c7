// What crosses the command bridge: a reply is a JSON value or a failure text, never an exception.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace zorv {

struct CommandResult {
  bool ok;
  nlohmann::json value;  // when ok (null for commands that return nothing)
  std::string failure;   // when not ok

  static CommandResult success(nlohmann::json v = nullptr) { return {true, std::move(v), {}}; }
  static CommandResult fail(std::string text) { return {false, nullptr, std::move(text)}; }
};

// Sends the one reply of a call. May be called from any thread.
using Reply = std::function<void(CommandResult)>;

}  // namespace zorv
