// One HTTP exchange through the platform's network stack: a GET to an address already checked,
// and its answer reported as it arrives. Redirects are not followed here: the transfer
// (http/transfer.hpp) keeps every rule and limit and starts a new exchange for each redirect.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zorv::platform {

struct ExchangeRequest {
  std::string url;                    // absolute, http or https
  std::optional<std::string> accept;  // the Accept header, when there is one to send
  std::string user_agent;
};

// What the transfer reads of an answer before its body.
struct AnswerHead {
  int status;
  std::optional<std::string> location;
  // The body's length as announced; none for a chunked body or one that runs until the close.
  std::optional<std::uint64_t> content_length;
};

// The transfer's side of an exchange. wait_deadline() may be called from any thread, the rest
// from the thread that runs the exchange.
class ExchangeEvents {
 public:
  virtual ~ExchangeEvents() = default;

  // The moment the exchange's next blocking wait must end by.
  virtual std::chrono::steady_clock::time_point wait_deadline() = 0;

  // The request reached the server and was sent: the connect time-out no longer applies.
  virtual void connected() = 0;

  // The head of the answer arrived; false when the body is not wanted.
  virtual bool head(const AnswerHead& head) = 0;

  // The next piece of the body; false stops the exchange.
  virtual bool body(std::string_view piece) = 0;
};

enum class ExchangeFailureKind {
  timed_out,        // a wait lasted until its deadline
  connection_lost,  // the connection ended before the body did
  other,            // the text says what, in the system's own words
};

struct ExchangeFailure {
  ExchangeFailureKind kind;
  std::string text;
};

class HttpExchange {
 public:
  virtual ~HttpExchange() = default;

  // Sends `request` and reports its answer to `events` until the body ends, the head or a piece
  // is declined, or the exchange fails. Runs on several threads at once.
  virtual std::expected<void, ExchangeFailure> exchange(const ExchangeRequest& request,
                                                        ExchangeEvents& events) = 0;
};

}  // namespace zorv::platform
