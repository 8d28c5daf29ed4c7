// One HTTP exchange on libsoup 3: its synchronous API on a main context of the exchange's own,
// with a waiter thread that cancels the exchange when the transfer's deadline for it passes.
#include <libsoup/soup.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/transfer.hpp"
#include "platform/backend.hpp"

namespace zorv::platform::backend {
namespace {

constexpr std::size_t READ_SIZE = std::size_t{64} * 1024;
// libsoup's flags for HTTP addresses, an int in C++ as they are OR-ed enumerators.
constexpr auto URI_FLAGS = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

// The synchronous calls block, so the exchange's deadline is kept on a thread of its own, which
// cancels the exchange once it has passed. The deadline only ever moves later during one
// exchange, so the waiter asks for it again each time it wakes.
class DeadlineWaiter {
 public:
  DeadlineWaiter(ExchangeEvents& events, GCancellable* cancellable)
      : events_(events),
        cancellable_(cancellable),
        thread_([this](const std::stop_token& stop) { wait(stop); }) {}

  bool expired() const { return expired_; }

 private:
  void wait(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      const auto deadline = events_.wait_deadline();
      if (std::chrono::steady_clock::now() >= deadline) {
        expired_ = true;
        g_cancellable_cancel(cancellable_);
        return;
      }
      wake_.wait_until(lock, stop, deadline, [] { return false; });
    }
  }

  ExchangeEvents& events_;
  GCancellable* cancellable_;
  std::atomic<bool> expired_{false};
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: it starts once the members above exist, and stops first
};

// Makes `context` the calling thread's default for the guard's lifetime, so that nothing the
// session does touches the default main context of the GTK main thread.
class ThreadDefaultContext {
 public:
  explicit ThreadDefaultContext(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  ~ThreadDefaultContext() { g_main_context_pop_thread_default(context_); }
  ThreadDefaultContext(const ThreadDefaultContext&) = delete;
  ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;

 private:
  GMainContext* context_;
};

void on_wrote_headers(SoupMessage* /*message*/, gpointer events) {
  static_cast<ExchangeEvents*>(events)->connected();
}

ExchangeFailure failure_of(const GError* error, const DeadlineWaiter& waiter) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && waiter.expired()) {
    return {ExchangeFailureKind::timed_out, {}};
  }
  // A body shorter than its Content-Length. (libsoup 3.2 takes a chunked body that stops between
  // two chunks for a whole one.)
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT))
    return {ExchangeFailureKind::connection_lost, {}};
  return {ExchangeFailureKind::other, error->message};
}

AnswerHead head_of(SoupMessage* message) {
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  AnswerHead head{static_cast<int>(soup_message_get_status(message)), std::nullopt, std::nullopt};
  if (const char* location = soup_message_headers_get_one(headers, "Location")) head.location = location;
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    head.content_length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
  }
  return head;
}

// The process's GnuTLS priorities refuse older versions already (platform/tls_floor.hpp); this
// holds when the user's own priorities let one through.
bool modern_tls(SoupMessage* message) {
  switch (soup_message_get_tls_protocol_version(message)) {
    case G_TLS_PROTOCOL_VERSION_TLS_1_2:
    case G_TLS_PROTOCOL_VERSION_TLS_1_3:
      return true;
    default:
      return false;
  }
}

class SoupExchange final : public HttpExchange {
 public:
  std::expected<void, ExchangeFailure> exchange(const ExchangeRequest& request,
                                                ExchangeEvents& events) override {
    g_autoptr(GUri) uri = g_uri_parse(request.url.c_str(), URI_FLAGS, nullptr);
    if (!uri) return std::unexpected(ExchangeFailure{ExchangeFailureKind::other, "not a valid address"});

    g_autoptr(GMainContext) context = g_main_context_new();
    const ThreadDefaultContext own_context(context);
    g_autoptr(SoupSession) session = soup_session_new();
    // The body is taken as sent, so that it matches its Content-Length and a package stays as
    // signed.
    soup_session_remove_feature_by_type(session, SOUP_TYPE_CONTENT_DECODER);
    soup_session_set_user_agent(session, request.user_agent.c_str());
    soup_session_set_timeout(session, 0);  // the waiter keeps the time
    g_autoptr(GCancellable) cancellable = g_cancellable_new();
    const DeadlineWaiter waiter(events, cancellable);

    g_autoptr(SoupMessage) message = soup_message_new_from_uri(SOUP_METHOD_GET, uri);
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    if (request.accept) {
      soup_message_headers_replace(soup_message_get_request_headers(message), "Accept",
                                   request.accept->c_str());
    }
    g_signal_connect(message, "wrote-headers", G_CALLBACK(on_wrote_headers), &events);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GInputStream) body = soup_session_send(session, message, cancellable, &error);
    if (!body) return std::unexpected(failure_of(error, waiter));
    if (g_strcmp0(g_uri_get_scheme(uri), "https") == 0 && !modern_tls(message)) {
      return std::unexpected(ExchangeFailure{ExchangeFailureKind::other, "TLS older than 1.2"});
    }
    if (!events.head(head_of(message))) return {};

    std::vector<char> buffer(READ_SIZE);
    for (;;) {
      const gssize count = g_input_stream_read(body, buffer.data(), buffer.size(), cancellable, &error);
      if (count < 0) return std::unexpected(failure_of(error, waiter));
      if (count == 0) return {};
      if (!events.body(std::string_view{buffer.data(), static_cast<std::size_t>(count)})) return {};
    }
  }
};

}  // namespace

std::shared_ptr<HttpClient> make_http_client() {
  return http::make_client(std::make_shared<SoupExchange>());
}

}  // namespace zorv::platform::backend
