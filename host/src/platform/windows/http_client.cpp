#include <winsock2.h>
// winsock2.h before windows.h: WSAETIMEDOUT, which a receive can fail with.
#include <windows.h>
// windows.h first: WinHTTP's header builds on its types.
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::backend {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t READ_SIZE = 64 * 1024;

// ---- Addresses ----

// The parts of an address or of a relative reference (RFC 3986, section 3).
struct AddressParts {
  std::optional<std::string> scheme;  // lower case
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
};

AddressParts split_address(std::string_view text) {
  AddressParts parts;
  text = text.substr(0, text.find('#'));  // a fragment never goes to the server
  const auto colon = text.find_first_of(":/?");
  if (colon != std::string_view::npos && colon > 0 && text[colon] == ':' &&
      std::isalpha(static_cast<unsigned char>(text[0])) &&
      text.substr(0, colon).find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") == std::string_view::npos) {
    std::string scheme{text.substr(0, colon)};
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    parts.scheme = std::move(scheme);
    text.remove_prefix(colon + 1);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const auto end = std::min(text.find_first_of("/?"), text.size());
    parts.authority = std::string{text.substr(0, end)};
    text.remove_prefix(end);
  }
  const auto question = text.find('?');
  if (question != std::string_view::npos) parts.query = std::string{text.substr(question + 1)};
  parts.path = std::string{text.substr(0, question)};
  return parts;
}

// `path` without its "." and ".." segments (RFC 3986, section 5.2.4).
std::string remove_dot_segments(std::string_view path) {
  std::string output;
  while (!path.empty()) {
    if (path.starts_with("../")) {
      path.remove_prefix(3);
    } else if (path.starts_with("./")) {
      path.remove_prefix(2);
    } else if (path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../") || path == "/..") {
      path = path.size() == 3 ? "/" : path.substr(3);
      output.erase(std::min(output.rfind('/'), output.size()));
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      const auto end = std::min(path.find('/', 1), path.size());
      output.append(path.substr(0, end));
      path.remove_prefix(end);
    }
  }
  return output;
}

// `reference`, as found in a Location header, made absolute against `base` (RFC 3986, 5.2.2).
AddressParts resolve(const AddressParts& base, const AddressParts& reference) {
  if (reference.scheme)
    return {reference.scheme, reference.authority, remove_dot_segments(reference.path), reference.query};
  AddressParts target{base.scheme, base.authority, {}, reference.query};
  if (reference.authority) {
    target.authority = reference.authority;
    target.path = remove_dot_segments(reference.path);
  } else if (reference.path.empty()) {
    target.path = base.path;
    if (!reference.query) target.query = base.query;
  } else if (reference.path.starts_with('/')) {
    target.path = remove_dot_segments(reference.path);
  } else {
    const std::string merged = base.authority && base.path.empty()
                                   ? "/" + reference.path
                                   : base.path.substr(0, base.path.rfind('/') + 1) + reference.path;
    target.path = remove_dot_segments(merged);
  }
  return target;
}

std::string join_address(const AddressParts& parts) {
  std::string address;
  if (parts.scheme) address += *parts.scheme + ":";
  if (parts.authority) address += "//" + *parts.authority;
  address += parts.path;
  if (parts.query) address += "?" + *parts.query;
  return address;
}

bool scheme_allowed(const AddressParts& address, bool https_only) {
  return address.scheme == "https" || (!https_only && address.scheme == "http");
}

// Where one request goes, in WinHTTP's terms.
struct Target {
  std::wstring host;
  INTERNET_PORT port;
  std::wstring path_and_query;
  bool secure;
};

std::optional<Target> target_of(const AddressParts& address) {
  const std::wstring url = windows::to_utf16(join_address(address));
  URL_COMPONENTS components{};
  components.dwStructSize = sizeof components;
  components.dwHostNameLength = static_cast<DWORD>(-1);
  components.dwUrlPathLength = static_cast<DWORD>(-1);
  components.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &components) ||
      components.dwHostNameLength == 0) {
    return std::nullopt;
  }
  std::wstring path{components.lpszUrlPath, components.dwUrlPathLength};
  if (path.empty()) path = L"/";
  path.append(components.lpszExtraInfo, components.dwExtraInfoLength);
  return Target{{components.lpszHostName, components.dwHostNameLength},
                components.nPort,
                std::move(path),
                components.nScheme == INTERNET_SCHEME_HTTPS};
}

// ---- Limits ----

// The bytes of one transfer over time, to tell when it has stayed below the low-speed rate for
// a whole window.
class SpeedRecord {
 public:
  SpeedRecord(const HttpRequest& request, Clock::time_point start)
      : least_(request.low_speed_bytes_per_second *
               static_cast<std::uint64_t>(request.low_speed_window.count())),
        window_(request.low_speed_window),
        samples_{{start, 0}} {}

  void received(std::size_t bytes, Clock::time_point now) {
    total_ += bytes;
    // Pieces within a tenth of a second share one sample, which keeps the record short on a
    // fast line; counting them a little early only ever grants time.
    if (samples_.size() > 1 && now - samples_.back().time < 100ms) {
      samples_.back().bytes = total_;
    } else {
      samples_.push_back({now, total_});
    }
    // A sample older than the last one taken a window ago is never looked at again.
    while (samples_.size() > 1 && samples_[1].time <= now - window_) samples_.pop_front();
  }

  // When the transfer counts as too slow unless more bytes arrive; none without a lowest rate.
  std::optional<Clock::time_point> deadline() const {
    if (least_ == 0) return std::nullopt;
    // The window ending then starts at the earliest sample that fewer than `least_` bytes
    // followed; samples count up, and the last one is always such a sample.
    const auto first = std::ranges::partition_point(
        samples_, [this](const Sample& sample) { return total_ - sample.bytes >= least_; });
    return first->time + window_;
  }

 private:
  struct Sample {
    Clock::time_point time;
    std::uint64_t bytes;
  };

  const std::uint64_t least_;
  const std::chrono::seconds window_;
  std::uint64_t total_ = 0;
  std::deque<Sample> samples_;
};

// The limits of one transfer. Each wait for the server lasts until the nearest of them; the one
// reached names the failure.
class Limits {
 public:
  struct Limit {
    Clock::time_point when;
    const char* reason;
  };

  explicit Limits(const HttpRequest& request)
      : request_(request), deadline_(Clock::now() + request.total_timeout), speed_(request, Clock::now()) {}

  // A request starts on its way: it has `connect_timeout` to reach the server and be sent.
  void connecting() { connect_deadline_ = Clock::now() + request_.connect_timeout; }
  void connected() { connect_deadline_.reset(); }
  void received(std::size_t bytes) { speed_.received(bytes, Clock::now()); }

  // On a tie the first of total, connection and speed names it.
  Limit nearest() const {
    Limit limit{deadline_, "timed out"};
    if (connect_deadline_ && *connect_deadline_ < limit.when)
      limit = {*connect_deadline_, "connection timed out"};
    if (const auto slow = speed_.deadline(); slow && *slow < limit.when) limit = {*slow, "too slow"};
    return limit;
  }

 private:
  const HttpRequest& request_;
  const Clock::time_point deadline_;
  std::optional<Clock::time_point> connect_deadline_;
  SpeedRecord speed_;
};

// ---- WinHTTP ----

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The system's text for a WinHTTP or system error code.
std::string winhttp_error_text(DWORD code) {
  return windows::error_text(code, GetModuleHandleW(L"winhttp.dll"));
}

// Runs one blocking WinHTTP `call` on `request`, which may wait until the nearest limit. A
// failure is its reason; `connection_lost`, when given, is the reason for a dropped connection.
template <typename Call>
Result<> within_limits(HINTERNET request, const Limits& limits, Call call,
                       const char* connection_lost = nullptr) {
  const Limits::Limit limit = limits.nearest();
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit.when - Clock::now());
  if (left <= 0ms) return failure(limit.reason);
  // WinHTTP takes 0 for no limit at all.
  const int timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, INT_MAX));
  DWORD response_timeout = static_cast<DWORD>(timeout);
  if (!WinHttpSetTimeouts(request, timeout, timeout, timeout, timeout) ||
      !WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_timeout,
                        sizeof response_timeout)) {
    return failure(winhttp_error_text(GetLastError()));
  }
  if (call()) return {};
  const DWORD error = GetLastError();
  // Wine's WinHTTP passes a timed-out receive on as the socket's own error.
  if (error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT) return failure(limit.reason);
  if (error == ERROR_WINHTTP_CONNECTION_ERROR && connection_lost) return failure(connection_lost);
  return failure(winhttp_error_text(error));
}

std::optional<std::wstring> header(HINTERNET request, DWORD query) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

// The body's length as announced; none for a chunked body or one that runs until the close.
std::optional<std::uint64_t> announced_length(HINTERNET request) {
  if (header(request, WINHTTP_QUERY_TRANSFER_ENCODING)) return std::nullopt;
  const auto header_value = header(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!header_value) return std::nullopt;
  const std::string text = windows::to_utf8(*header_value);
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return length;
}

bool is_redirect(DWORD status) {
  return status == HTTP_STATUS_MOVED || status == HTTP_STATUS_REDIRECT ||
         status == HTTP_STATUS_REDIRECT_METHOD || status == HTTP_STATUS_REDIRECT_KEEP_VERB ||
         status == HTTP_STATUS_PERMANENT_REDIRECT;
}

// Streams the body of the final answer to `sink`; returns the answer's status.
Result<int> deliver_body(HINTERNET request, DWORD status, const BodySink& sink, Limits& limits) {
  const std::optional<std::uint64_t> announced = announced_length(request);
  std::uint64_t total = 0;
  std::vector<char> buffer(READ_SIZE);
  for (;;) {
    DWORD available = 0;
    if (auto waited = within_limits(
            request, limits, [&] { return WinHttpQueryDataAvailable(request, &available); },
            "the answer ended early");
        !waited) {
      return std::unexpected(std::move(waited.error()));
    }
    if (available == 0) break;
    // Wine may still wait for the bytes announced as available.
    DWORD count = 0;
    if (auto read = within_limits(
            request, limits,
            [&] {
              return WinHttpReadData(request, buffer.data(), std::min<DWORD>(available, READ_SIZE), &count);
            },
            "the answer ended early");
        !read) {
      return std::unexpected(std::move(read.error()));
    }
    if (count == 0) break;
    total += count;
    limits.received(count);
    if (!sink(std::string_view{buffer.data(), count})) return failure("stopped by the receiver");
  }
  if (announced && total < *announced) return failure("the answer ended early");
  return static_cast<int>(status);
}

// Runs the request; a failure is only its reason.
Result<int> fetch(const HttpRequest& request, const BodySink& sink) {
  AddressParts address = split_address(request.url);
  if (!address.scheme || !address.authority) return failure("not a valid address");
  if (!scheme_allowed(address, request.https_only)) {
    return failure(request.https_only ? "not an https address" : "not an http or https address");
  }
  std::optional<Target> target = target_of(address);
  if (!target) return failure("not a valid address");

  const std::wstring user_agent = windows::to_utf16(request.user_agent);
  const Handle session{WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
  if (!session) return failure(winhttp_error_text(GetLastError()));
  Limits limits(request);

  for (int redirects = 0;; ++redirects) {
    const Handle connection{WinHttpConnect(session.get(), target->host.c_str(), target->port, 0)};
    if (!connection) return failure(winhttp_error_text(GetLastError()));
    const Handle http_request{WinHttpOpenRequest(connection.get(), L"GET", target->path_and_query.c_str(),
                                                 nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                 target->secure ? WINHTTP_FLAG_SECURE : 0)};
    if (!http_request) return failure(winhttp_error_text(GetLastError()));
    HINTERNET handle = http_request.get();
    // Redirects are followed here, so that each new address is checked before it is asked. The
    // session ends with this transfer, so no connection is kept for later.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features)) {
      return failure(winhttp_error_text(GetLastError()));
    }
    if (request.accept) {
      const std::wstring accept = L"Accept: " + windows::to_utf16(*request.accept);
      if (!WinHttpAddRequestHeaders(handle, accept.c_str(), static_cast<DWORD>(accept.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return failure(winhttp_error_text(GetLastError()));
      }
    }

    limits.connecting();
    if (auto sent = within_limits(handle, limits,
                                  [&] {
                                    return WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                                              WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
                                  });
        !sent) {
      return std::unexpected(std::move(sent.error()));
    }
    limits.connected();
    if (auto answered =
            within_limits(handle, limits, [&] { return WinHttpReceiveResponse(handle, nullptr); });
        !answered) {
      return std::unexpected(std::move(answered.error()));
    }

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return failure(winhttp_error_text(GetLastError()));
    }
    const std::optional<std::wstring> location = header(handle, WINHTTP_QUERY_LOCATION);
    if (!is_redirect(status) || !location) return deliver_body(handle, status, sink, limits);
    if (redirects == request.max_redirects) return failure("too many redirects");
    address = resolve(address, split_address(windows::to_utf8(*location)));
    if (!scheme_allowed(address, request.https_only)) {
      return failure(request.https_only ? "redirect to a non-https address"
                                        : "redirect to a non-http address");
    }
    target = target_of(address);
    if (!target) return failure("redirect to an invalid address");
  }
}

class WinHttpClient final : public HttpClient {
 public:
  Result<int> get(const HttpRequest& request, const BodySink& sink) override { return fetch(request, sink); }
};

}  // namespace

std::shared_ptr<HttpClient> make_http_client() {
  return std::make_shared<WinHttpClient>();
}

}  // namespace zorv::platform::backend
