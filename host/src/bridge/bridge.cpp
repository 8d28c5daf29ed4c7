#include "bridge/bridge.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "bridge/command_call.hpp"
#include "bridge/messages.hpp"

namespace zorv {

Result<int> Bridge::run(const platform::WindowContent& content, CommandHandler commands, SetupStep setup) {
  commands_ = std::move(commands);
  setup_ = std::move(setup);
  Result<int> status = shell_->run(content, *this);
  const std::string reason = status ? failure_ : status.error();
  if (reason.empty()) return status;
  shell_->show_failure(reason);
  return failure(std::string{platform::SETUP_FAILED} + reason);
}

void Bridge::emit(const std::string& event, const OutJson& payload) {
  post(std::nullopt, event_message(event, payload));
}

void Bridge::end(int status) {
  shell_->run_on_window_thread([self = shared_from_this(), status] { self->finish(status, {}); });
}

void Bridge::opened() {
  if (Result<> set_up = setup_(); !set_up) finish(1, set_up.error());
}

void Bridge::message(std::string_view text) {
  if (ending_) return;
  const std::optional<NumberedCall> numbered = split_numbered_call(text);
  if (!numbered) return;  // a message without a number cannot be answered
  const Reply reply = reply_to(numbered->id);
  const std::optional<CommandCall> call = parse_command_call(numbered->call);
  if (!call) {
    reply(failure("malformed command call"));
  } else if (!commands_(call->name, call->args, reply)) {
    reply(failure("Command " + call->name + " not found"));
  }
}

void Bridge::new_document() {
  ++document_;
}

void Bridge::close_requested() {
  finish(0, {});
}

bool Bridge::page_failed(std::string_view reason) {
  if (ending_) return false;
  if (recoveries_.spend(RecoveryBudget::Clock::now())) return true;
  finish(1, "the web view failed too often: " + std::string{reason});
  return false;
}

Reply Bridge::reply_to(std::uint64_t call) {
  return [self = shared_from_this(), call, document = document_](CommandOutcome outcome) {
    if (const auto* ends = std::get_if<ProgramEnds>(&outcome)) return self->end(ends->status);
    self->post(document, reply_message(call, std::get<CommandResult>(outcome)));
  };
}

// Replies go to the document that made the call only: a reloaded page numbers its calls anew.
void Bridge::post(std::optional<std::uint64_t> document, std::string message) {
  if (ending_) return;
  shell_->run_on_window_thread([self = shared_from_this(), document, message = std::move(message)] {
    if (self->ending_ || (document && *document != self->document_)) return;
    self->shell_->post(message);
  });
}

void Bridge::finish(int status, std::string failure) {
  if (ending_.exchange(true)) return;
  failure_ = std::move(failure);
  if (on_end_) on_end_();
  if (claim_) claim_->release();
  shell_->close(status);
}

}  // namespace zorv
