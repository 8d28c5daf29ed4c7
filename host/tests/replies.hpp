// Replies of command calls, as tests take them.
#pragma once

#include <functional>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/reply.hpp"

namespace zorv::testing {

// The reply of a call to a command that always answers: the answer goes to `take`.
inline Reply answer_to(std::function<void(CommandResult)> take) {
  return
      [take = std::move(take)](CommandOutcome outcome) { take(std::get<CommandResult>(std::move(outcome))); };
}

// What a call to install_update came to: the reply, or, once an installer has taken over, the
// end of the program, recorded in `ended`.
inline CommandResult outcome_of(CommandOutcome outcome, std::vector<int>& ended) {
  if (const auto* ends = std::get_if<ProgramEnds>(&outcome)) {
    ended.push_back(ends->status);
    return OutJson{};
  }
  return std::get<CommandResult>(std::move(outcome));
}

}  // namespace zorv::testing
