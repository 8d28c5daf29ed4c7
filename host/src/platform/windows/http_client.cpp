// One HTTP exchange on WinHTTP's synchronous calls, each given a time-out that ends at the
// transfer's deadline for it.
#include <winsock2.h>
// winsock2.h before windows.h: WSAETIMEDOUT, which a receive can fail with.
#include <windows.h>
// windows.h first: WinHTTP's header builds on its types.
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/transfer.hpp"
#include "platform/backend.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::backend {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t READ_SIZE = std::size_t{64} * 1024;

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

using Exchanged = std::expected<void, ExchangeFailure>;

// The system's text for a WinHTTP or system error code.
ExchangeFailure system_failure(DWORD code) {
  return {ExchangeFailureKind::other, windows::error_text(code, GetModuleHandleW(L"winhttp.dll"))};
}

// Where one request goes, in WinHTTP's terms.
struct Target {
  std::wstring host;
  INTERNET_PORT port;
  std::wstring path_and_query;
  bool secure;
};

std::optional<Target> target_of(const std::string& address) {
  const std::wstring url = windows::to_utf16(address);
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

// Runs one blocking WinHTTP `call` on `request`, which may wait until the exchange's deadline.
// `lost` is the kind of failure a dropped connection is.
template <typename Call>
Exchanged within_deadline(HINTERNET request, ExchangeEvents& events, Call call,
                          ExchangeFailureKind lost = ExchangeFailureKind::other) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(events.wait_deadline() - std::chrono::steady_clock::now());
  if (left <= 0ms) return std::unexpected(ExchangeFailure{ExchangeFailureKind::timed_out, {}});
  // WinHTTP takes 0 for no limit at all.
  const int timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, INT_MAX));
  DWORD response_timeout = static_cast<DWORD>(timeout);
  if (!WinHttpSetTimeouts(request, timeout, timeout, timeout, timeout) ||
      !WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_timeout,
                        sizeof response_timeout)) {
    return std::unexpected(system_failure(GetLastError()));
  }
  if (call()) return {};
  const DWORD error = GetLastError();
  // Wine's WinHTTP passes a timed-out receive on as the socket's own error.
  if (error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT) {
    return std::unexpected(ExchangeFailure{ExchangeFailureKind::timed_out, {}});
  }
  if (error == ERROR_WINHTTP_CONNECTION_ERROR && lost != ExchangeFailureKind::other) {
    return std::unexpected(ExchangeFailure{lost, {}});
  }
  return std::unexpected(system_failure(error));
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

std::expected<AnswerHead, ExchangeFailure> head_of(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::unexpected(system_failure(GetLastError()));
  }
  AnswerHead head{static_cast<int>(status), std::nullopt, announced_length(request)};
  if (const auto location = header(request, WINHTTP_QUERY_LOCATION))
    head.location = windows::to_utf8(*location);
  return head;
}

// Streams the body to `events` until it ends or is declined.
Exchanged deliver_body(HINTERNET request, ExchangeEvents& events) {
  std::vector<char> buffer(READ_SIZE);
  for (;;) {
    DWORD available = 0;
    if (auto waited = within_deadline(
            request, events, [&] { return WinHttpQueryDataAvailable(request, &available); },
            ExchangeFailureKind::connection_lost);
        !waited || available == 0) {
      return waited;
    }
    // Wine may still wait for the bytes announced as available.
    DWORD count = 0;
    if (auto read = within_deadline(
            request, events,
            [&] {
              return WinHttpReadData(request, buffer.data(), std::min<DWORD>(available, READ_SIZE), &count);
            },
            ExchangeFailureKind::connection_lost);
        !read || count == 0) {
      return read;
    }
    if (!events.body(std::string_view{buffer.data(), count})) return {};
  }
}

// TLS 1.2 and 1.3 only. A Windows whose WinHTTP does not know 1.3 refuses that flag, and then
// gets 1.2 alone.
bool require_tls_1_2(HINTERNET session) {
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) return true;
  protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  return WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols) != FALSE;
}

class WinHttpExchange final : public HttpExchange {
 public:
  Exchanged exchange(const ExchangeRequest& request, ExchangeEvents& events) override {
    const std::optional<Target> target = target_of(request.url);
    if (!target) return std::unexpected(ExchangeFailure{ExchangeFailureKind::other, "not a valid address"});

    const std::wstring user_agent = windows::to_utf16(request.user_agent);
    const Handle session{WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
    if (!session) return std::unexpected(system_failure(GetLastError()));
    if (!require_tls_1_2(session.get())) return std::unexpected(system_failure(GetLastError()));
    const Handle connection{WinHttpConnect(session.get(), target->host.c_str(), target->port, 0)};
    if (!connection) return std::unexpected(system_failure(GetLastError()));
    const Handle http_request{WinHttpOpenRequest(connection.get(), L"GET", target->path_and_query.c_str(),
                                                 nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                 target->secure ? WINHTTP_FLAG_SECURE : 0)};
    if (!http_request) return std::unexpected(system_failure(GetLastError()));
    HINTERNET handle = http_request.get();
    // The transfer follows redirects itself, so that each new address is checked before it is
    // asked. The session ends with this exchange, so no connection is kept for later.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features)) {
      return std::unexpected(system_failure(GetLastError()));
    }
    if (request.accept) {
      const std::wstring accept = L"Accept: " + windows::to_utf16(*request.accept);
      if (!WinHttpAddRequestHeaders(handle, accept.c_str(), static_cast<DWORD>(accept.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return std::unexpected(system_failure(GetLastError()));
      }
    }

    if (auto sent = within_deadline(handle, events,
                                    [&] {
                                      return WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                                                WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
                                    });
        !sent) {
      return sent;
    }
    events.connected();
    if (auto answered =
            within_deadline(handle, events, [&] { return WinHttpReceiveResponse(handle, nullptr); });
        !answered) {
      return answered;
    }
    const auto head = head_of(handle);
    if (!head) return std::unexpected(head.error());
    if (!events.head(*head)) return {};
    return deliver_body(handle, events);
  }
};

}  // namespace

std::shared_ptr<HttpClient> make_http_client() {
  return http::make_client(std::make_shared<WinHttpExchange>());
}

}  // namespace zorv::platform::backend
