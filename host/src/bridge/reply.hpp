// What crosses the command bridge: a reply is a JSON value or a failure text, never an exception.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <variant>

#include "result.hpp"

namespace zorv {

// JSON sent to the page keeps its members in the order they were written: {"code", "error"},
// {"version", "notes"}.
using OutJson = nlohmann::ordered_json;

// A command's answer: its value (null for commands that return nothing) or its failure text.
using CommandResult = Result<OutJson>;

// A command that ends the program instead of answering (an installer has taken over): the call
// gets no reply, and the program ends with `status`.
struct ProgramEnds {
  int status;
};

using CommandOutcome = std::variant<CommandResult, ProgramEnds>;

// Sends the one outcome of a call. May be called from any thread.
using Reply = std::function<void(CommandOutcome)>;

}  // namespace zorv
