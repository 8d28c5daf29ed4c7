// The updater's two downloads over the platform's HTTP client: the manifest into memory, the
// package into a file. Every transfer has time-outs, a size limit and at most five redirects.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.hpp"
#include "platform/http_client.hpp"
#include "result.hpp"

namespace zorv::update {

struct HttpLimits {
  bool https_only;         // refuse plain http, also in redirects
  std::uint64_t max_size;  // bytes of body accepted
};

struct HttpResponse {
  int status;
  std::string body;
};

// Asks for JSON. Fails when no answer arrives or the body exceeds the limit.
Result<HttpResponse> fetch_json(platform::HttpClient& http, const std::string& url, const HttpLimits& limits);

// Writes the body of a 2xx answer to `path`, through a file no started program inherits. Fails
// for any other status, a network failure, a body over the limit or one that ends early.
Result<> download_to_file(platform::HttpClient& http, platform::Files& files, const std::string& url,
                          const std::string& path, const HttpLimits& limits);

}  // namespace zorv::update
