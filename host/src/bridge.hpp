// What crosses the command bridge: a reply is a JSON value or a failure text, never an exception.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace zorv {

// JSON sent to the page keeps its members in the order they were written: {"code", "error"},
// {"version", "notes"}.
using OutJson = nlohmann::ordered_json;

struct CommandResult {
  bool ok;
  OutJson value;        // when ok (null for commands that return nothing)
  std::string failure;  // when not ok

  static CommandResult success(OutJson v = nullptr) { return {true, std::move(v), {}}; }
  static CommandResult fail(std::string text) { return {false, nullptr, std::move(text)}; }
};

// Sends the one reply of a call. May be called from any thread.
using Reply = std::function<void(CommandResult)>;

}  // namespace zorv
