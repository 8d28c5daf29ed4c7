#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/backend.hpp"

namespace zorv::platform::backend {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t READ_SIZE = 64 * 1024;
// libsoup's flags for HTTP addresses, an int in C++ as they are OR-ed enumerators.
constexpr auto URI_FLAGS = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

// Keeps the clock of one transfer on a thread of its own, since the synchronous calls block, and
// cancels the transfer when the whole of it outlasts `total_timeout`, a connection is not made
// within `connect_timeout`, or less than the low-speed rate arrived over a whole window.
class TransferWatch {
 public:
  TransferWatch(const HttpRequest& request, GCancellable* cancellable)
      : request_(request),
        cancellable_(cancellable),
        deadline_(Clock::now() + request.total_timeout),
        samples_{{Clock::now(), 0}},
        thread_([this](std::stop_token stop) { watch(stop); }) {}

  // A request starts on its way: it has `connect_timeout` to reach the server.
  void connecting() {
    const std::lock_guard lock(mutex_);
    connect_deadline_ = Clock::now() + request_.connect_timeout;
    changed_ = true;
    wake_.notify_one();
  }

  // The request reached the server.
  void connected() {
    const std::lock_guard lock(mutex_);
    connect_deadline_.reset();
  }

  void received(std::size_t bytes) { received_.fetch_add(bytes, std::memory_order_relaxed); }

  // Why the watch cancelled the transfer, if it did.
  std::optional<std::string> reason() const {
    const std::lock_guard lock(mutex_);
    return reason_;
  }

 private:
  struct Sample {
    Clock::time_point time;
    std::uint64_t bytes;
  };

  void watch(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      const auto now = Clock::now();
      if (auto why = expired(now)) {
        reason_ = std::move(why);
        lock.unlock();
        g_cancellable_cancel(cancellable_);
        return;
      }
      // The low-speed window is counted in whole seconds: a sample each second is enough.
      auto wake = std::min(now + 1s, deadline_);
      if (connect_deadline_) wake = std::min(wake, *connect_deadline_);
      wake_.wait_until(lock, stop, wake, [this] { return std::exchange(changed_, false); });
    }
  }

  std::optional<std::string> expired(Clock::time_point now) {
    if (now >= deadline_) return "timed out";
    if (connect_deadline_ && now >= *connect_deadline_) return "connection timed out";
    const std::uint64_t bytes = received_.load(std::memory_order_relaxed);
    samples_.push_back({now, bytes});
    // The oldest sample kept is the last one taken at least a window ago.
    const auto window_start = now - request_.low_speed_window;
    while (samples_.size() > 1 && samples_[1].time <= window_start) samples_.pop_front();
    const auto least =
        request_.low_speed_bytes_per_second * static_cast<std::uint64_t>(request_.low_speed_window.count());
    if (samples_.front().time <= window_start && bytes - samples_.front().bytes < least) return "too slow";
    return std::nullopt;
  }

  const HttpRequest& request_;
  GCancellable* cancellable_;
  const Clock::time_point deadline_;
  std::atomic<std::uint64_t> received_{0};
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  bool changed_ = false;
  std::optional<Clock::time_point> connect_deadline_;
  std::optional<std::string> reason_;
  std::deque<Sample> samples_;
  std::jthread thread_;  // last: it starts once the members above exist, and stops first
};

void on_wrote_headers(SoupMessage* /*message*/, gpointer watch) {
  static_cast<TransferWatch*>(watch)->connected();
}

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

bool scheme_allowed(GUri* uri, bool https_only) {
  const std::string_view scheme = g_uri_get_scheme(uri);  // always lower case
  return scheme == "https" || (!https_only && scheme == "http");
}

bool is_redirect(guint status) {
  return status == SOUP_STATUS_MOVED_PERMANENTLY || status == SOUP_STATUS_FOUND ||
         status == SOUP_STATUS_SEE_OTHER || status == SOUP_STATUS_TEMPORARY_REDIRECT ||
         status == SOUP_STATUS_PERMANENT_REDIRECT;
}

// The watch's reason when it cancelled the transfer, else the library's message.
std::string reason_for(const GError* error, const TransferWatch& watch) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    if (auto why = watch.reason()) return *why;
  }
  // A body shorter than its Content-Length. (libsoup 3.2 takes a chunked body that stops between
  // two chunks for a whole one.)
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT)) return "the answer ended early";
  return error->message;
}

// Streams the body of the final answer to `sink`; returns the answer's status.
Result<int> deliver_body(SoupMessage* message, GInputStream* body, const BodySink& sink,
                         GCancellable* cancellable, TransferWatch& watch) {
  // libsoup does not always notice a connection closed before the announced length arrived.
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  const bool length_announced = soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH;
  const goffset announced = length_announced ? soup_message_headers_get_content_length(headers) : 0;
  goffset total = 0;
  std::vector<char> buffer(READ_SIZE);
  for (;;) {
    g_autoptr(GError) error = nullptr;
    const gssize count = g_input_stream_read(body, buffer.data(), buffer.size(), cancellable, &error);
    if (count < 0) return failure(reason_for(error, watch));
    if (count == 0) break;
    total += count;
    const auto size = static_cast<std::size_t>(count);
    watch.received(size);
    if (!sink(std::string_view{buffer.data(), size})) return failure("stopped by the receiver");
  }
  if (total < announced) return failure("the answer ended early");
  return static_cast<int>(soup_message_get_status(message));
}

// Runs the request; a failure is only its reason.
Result<int> fetch(const HttpRequest& request, const BodySink& sink) {
  g_autoptr(GUri) uri = g_uri_parse(request.url.c_str(), URI_FLAGS, nullptr);
  if (!uri) return failure("not a valid address");
  if (!scheme_allowed(uri, request.https_only)) {
    return failure(request.https_only ? "not an https address" : "not an http or https address");
  }

  g_autoptr(GMainContext) context = g_main_context_new();
  const ThreadDefaultContext own_context(context);
  g_autoptr(SoupSession) session = soup_session_new();
  // The body is taken as sent, so that it matches its Content-Length and a package stays as signed.
  soup_session_remove_feature_by_type(session, SOUP_TYPE_CONTENT_DECODER);
  soup_session_set_user_agent(session, request.user_agent.c_str());
  soup_session_set_timeout(session, 0);  // the watch keeps the time
  g_autoptr(GCancellable) cancellable = g_cancellable_new();
  TransferWatch watch(request, cancellable);

  for (int redirects = 0;; ++redirects) {
    g_autoptr(SoupMessage) message = soup_message_new_from_uri(SOUP_METHOD_GET, uri);
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    if (request.accept) {
      soup_message_headers_replace(soup_message_get_request_headers(message), "Accept",
                                   request.accept->c_str());
    }
    g_signal_connect(message, "wrote-headers", G_CALLBACK(on_wrote_headers), &watch);
    watch.connecting();
    g_autoptr(GError) error = nullptr;
    g_autoptr(GInputStream) body = soup_session_send(session, message, cancellable, &error);
    if (!body) return failure(reason_for(error, watch));

    const char* location =
        soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
    if (!is_redirect(soup_message_get_status(message)) || !location) {
      return deliver_body(message, body, sink, cancellable, watch);
    }
    if (redirects == request.max_redirects) return failure("too many redirects");
    g_autoptr(GUri) next = g_uri_parse_relative(uri, location, URI_FLAGS, nullptr);
    if (!next) return failure("redirect to an invalid address");
    if (!scheme_allowed(next, request.https_only)) {
      return failure(request.https_only ? "redirect to a non-https address"
                                        : "redirect to a non-http address");
    }
    std::swap(uri, next);
  }
}

class SoupHttpClient final : public HttpClient {
 public:
  Result<int> get(const HttpRequest& request, const BodySink& sink) override { return fetch(request, sink); }
};

}  // namespace

std::shared_ptr<HttpClient> make_http_client() {
  return std::make_shared<SoupHttpClient>();
}

}  // namespace zorv::platform::backend
