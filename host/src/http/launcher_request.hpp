// The launcher's own downloads (the update manifest and package, the WebView2 runtime's
// bootstrapper) under one set of rules: the launcher's user agent, at most five redirects,
// 15 s to reach the server, and given up when it stays below 1 KiB/s for a minute.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/http_client.hpp"

namespace zorv::http {

// A GET of `url` under those rules, with the transfer's own time-out and body limit.
platform::HttpRequest launcher_request(std::string url, bool https_only, std::chrono::seconds total_timeout,
                                       std::uint64_t max_body_bytes);

}  // namespace zorv::http
