// HTTP GET for the updater, with libcurl: the manifest into memory, the package into a file.
// Redirects are followed within the allowed protocols; every transfer has time-outs and a size limit.
#pragma once

#include <cstdint>
#include <string>

namespace zorv::update {

struct HttpLimits {
  bool https_only;         // refuse plain http, also in redirects
  std::uint64_t max_size;  // bytes of body accepted
};

struct HttpResponse {
  long status;
  std::string body;
};

// Asks for JSON. Throws UpdateError when no answer arrives or the body exceeds the limit.
HttpResponse fetch_json(const std::string& url, const HttpLimits& limits);

// Writes the body of a 2xx answer to `path`. Throws UpdateError for any other status, a network
// failure, a body over the limit or one that ends early.
void download_to_file(const std::string& url, const std::string& path, const HttpLimits& limits);

}  // namespace zorv::update
