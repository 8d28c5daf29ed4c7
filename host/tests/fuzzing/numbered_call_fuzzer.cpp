// Feeds arbitrary bytes, as a web message from the page, to the reader of numbered calls and
// checks that it takes exactly the messages that start with a number to answer, and that a reply
// to that number carries it back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/messages.hpp"
#include "fuzz_checks.hpp"

namespace {

using zorv::NumberedCall;
using zorv::fuzzing::require;

// Whether `digits` is a whole number from 1 to the largest 64-bit one, leading zeros allowed.
bool is_answerable_number(std::string_view digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  constexpr std::string_view LARGEST = "18446744073709551615";
  return !digits.empty() &&
         (digits.size() < LARGEST.size() || (digits.size() == LARGEST.size() && digits <= LARGEST));
}

void require_reply_to(std::uint64_t id, const zorv::CommandResult& result) {
  const auto reply = nlohmann::json::parse(zorv::reply_message(id, result));
  require(reply.at("reply").get<std::uint64_t>() == id && reply.at("ok").get<bool>() == result.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message = zorv::fuzzing::as_text(data, size);
  const std::optional<NumberedCall> call = zorv::split_numbered_call(message);
  const std::size_t space = message.find(' ');
  const std::string_view number = message.substr(0, space);
  require(call.has_value() == (space != std::string_view::npos && is_answerable_number(number)));
  if (!call) return 0;
  require(std::to_string(call->id) == number.substr(number.find_first_not_of('0')));
  require(call->call.data() == message.data() + space + 1 && call->call.size() == message.size() - space - 1);
  // The call's text may hold any bytes; the reply is JSON all the same.
  require_reply_to(call->id, zorv::OutJson(std::string{call->call}));
  require_reply_to(call->id, zorv::failure(std::string{call->call}));
  return 0;
}
