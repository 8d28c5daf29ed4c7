// What crosses the command bridge: a reply is a JSON value or a failure text, never an exception.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>

#include "result.hpp"

namespace zorv {

// JSON sent to the page keeps its members in the order they were written: {"code", "error"},
// {"version", "notes"}.
using OutJson = nlohmann::ordered_json;

// A command's answer: its value (null for commands that return nothing) or its failure text.
using CommandResult = Result<OutJson>;

// Sends the one reply of a call. May be called from any thread.
using Reply = std::function<void(CommandResult)>;

}  // namespace zorv
