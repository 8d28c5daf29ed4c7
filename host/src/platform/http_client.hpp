// HTTP GET with every rule of the launcher's transfers: the caller sets the limits, the client
// keeps to them and hands the body over as it arrives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace zorv::platform {

struct HttpRequest {
  std::string url;
  std::optional<std::string> accept;  // the Accept header, when there is one to send
  std::string user_agent;
  bool https_only;    // refuse plain http, also in redirects
  int max_redirects;  // redirects followed at most
  std::chrono::seconds connect_timeout;
  std::chrono::seconds total_timeout;  // for the whole transfer, body included
  // A transfer that stays below `low_speed_bytes_per_second` for the whole `low_speed_window`
  // is given up.
  std::uint64_t low_speed_bytes_per_second;
  std::chrono::seconds low_speed_window;
  std::optional<std::uint64_t> max_body_bytes = std::nullopt;  // a longer body fails as BODY_TOO_LARGE
};

// The reason get() gives for a body longer than `max_body_bytes`.
inline constexpr std::string_view BODY_TOO_LARGE = "the answer is too large";

// Takes the next piece of the body; false stops the transfer.
using BodySink = std::function<bool(std::string_view piece)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Runs one GET and feeds the final answer's body to `sink`. Returns that answer's HTTP
  // status, or, when no complete answer arrived, the reason in a few words ("timed out", "too
  // slow", "the answer ended early", "stopped by the receiver", BODY_TOO_LARGE, or the system's
  // own message).
  virtual Result<int> get(const HttpRequest& request, const BodySink& sink) = 0;
};

}  // namespace zorv::platform
