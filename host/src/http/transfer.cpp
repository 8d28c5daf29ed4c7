#include "http/transfer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "http/address.hpp"
#include "http/limits.hpp"

namespace zorv::http {
namespace {

using platform::AnswerHead;
using platform::ExchangeFailure;
using platform::ExchangeFailureKind;

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One exchange as the transfer sees it: it takes the head, and hands the body to the sink while
// it stays within the size limit.
class Exchange final : public platform::ExchangeEvents {
 public:
  Exchange(const platform::HttpRequest& request, Limits& limits, const platform::BodySink& sink)
      : request_(request), limits_(limits), sink_(sink) {}

  Clock::time_point wait_deadline() override { return limits_.nearest().when; }

  void connected() override { limits_.connected(); }

  bool head(const AnswerHead& head) override {
    head_ = head;
    return !redirect_location();
  }

  bool body(std::string_view piece) override {
    received_ += piece.size();
    limits_.received(piece.size());
    if (request_.max_body_bytes && received_ > *request_.max_body_bytes) {
      stopped_ = platform::BODY_TOO_LARGE;
      return false;
    }
    if (!sink_(piece)) {
      stopped_ = "stopped by the receiver";
      return false;
    }
    return true;
  }

  // Where the answer sends the client instead, when it is a redirect.
  const std::optional<std::string>& redirect_location() const {
    static const std::optional<std::string> none;
    return head_ && is_redirect(head_->status) ? head_->location : none;
  }

  // The answer's status, once its body has been taken whole; else why not.
  Result<int> outcome(std::expected<void, ExchangeFailure> exchanged) const {
    if (stopped_) return failure(std::string{*stopped_});
    if (!exchanged) {
      switch (exchanged.error().kind) {
        case ExchangeFailureKind::timed_out:
          return failure(limits_.reached());
        case ExchangeFailureKind::connection_lost:
          return failure("the answer ended early");
        case ExchangeFailureKind::other:
          return failure(std::move(exchanged.error().text));
      }
    }
    if (head_->content_length && received_ < *head_->content_length) return failure("the answer ended early");
    return head_->status;
  }

 private:
  const platform::HttpRequest& request_;
  Limits& limits_;
  const platform::BodySink& sink_;
  std::optional<AnswerHead> head_;
  std::uint64_t received_ = 0;
  std::optional<std::string_view> stopped_;
};

class Transfer final : public platform::HttpClient {
 public:
  explicit Transfer(std::shared_ptr<platform::HttpExchange> exchange) : exchange_(std::move(exchange)) {}

  Result<int> get(const platform::HttpRequest& request, const platform::BodySink& sink) override {
    AddressParts address = split_address(request.url);
    if (!address.scheme || !address.authority) return failure("not a valid address");
    if (!scheme_allowed(address, request.https_only)) {
      return failure(request.https_only ? "not an https address" : "not an http or https address");
    }
    if (!names_a_server(address)) return failure("not a valid address");

    Limits limits(request);
    for (int redirects = 0;; ++redirects) {
      limits.connecting();
      Exchange exchange(request, limits, sink);
      auto exchanged =
          exchange_->exchange({compose_address(address), request.accept, request.user_agent}, exchange);
      const std::optional<std::string>& location = exchange.redirect_location();
      if (!exchanged || !location) return exchange.outcome(std::move(exchanged));

      if (redirects == request.max_redirects) return failure("too many redirects");
      address = resolve(address, split_address(*location));
      if (!scheme_allowed(address, request.https_only)) {
        return failure(request.https_only ? "redirect to a non-https address"
                                          : "redirect to a non-http address");
      }
      if (!names_a_server(address)) return failure("redirect to an invalid address");
    }
  }

 private:
  std::shared_ptr<platform::HttpExchange> exchange_;
};

}  // namespace

std::shared_ptr<platform::HttpClient> make_client(std::shared_ptr<platform::HttpExchange> exchange) {
  return std::make_shared<Transfer>(std::move(exchange));
}

}  // namespace zorv::http
