#include "update/fetch.hpp"

#include <chrono>
#include <memory>
#include <ostream>

#include "http/launcher_request.hpp"
#include "update/install_failure.hpp"

namespace zorv::update {
namespace {

using std::chrono::seconds;

constexpr seconds MANIFEST_TIMEOUT{30};
constexpr seconds DOWNLOAD_TIMEOUT{30 * 60};

platform::HttpRequest request_for(const std::string& url, const HttpLimits& limits, seconds total_timeout) {
  return http::launcher_request(url, limits.https_only, total_timeout, limits.max_size);
}

// Runs one GET; a failure names the address.
Result<int> get(platform::HttpClient& http, const platform::HttpRequest& request,
                const platform::BodySink& sink) {
  Result<int> status = http.get(request, sink);
  if (status) return status;
  if (status.error() == platform::BODY_TOO_LARGE) {
    return failure("the answer from " + request.url + " is larger than " +
                   std::to_string(*request.max_body_bytes) + " bytes");
  }
  return failure("request to " + request.url + " failed: " + status.error());
}

}  // namespace

Result<HttpResponse> fetch_json(platform::HttpClient& http, const std::string& url,
                                const HttpLimits& limits) {
  platform::HttpRequest request = request_for(url, limits, MANIFEST_TIMEOUT);
  request.accept = "application/json";
  HttpResponse response{0, {}};
  const Result<int> status = get(http, request, [&](std::string_view piece) {
    response.body.append(piece);
    return true;
  });
  if (!status) return failure(status.error());
  response.status = *status;
  return response;
}

Result<> download_to_file(platform::HttpClient& http, platform::Files& files, const std::string& url,
                          const std::string& path, const HttpLimits& limits) {
  namespace kind = install_failure;
  Result<std::unique_ptr<std::ostream>> file = files.create_file(path);
  if (!file) return kind::of(kind::DISK, "cannot write the update package: " + file.error());
  std::ostream& out = **file;
  bool received = false;
  bool written = true;
  const Result<int> status =
      get(http, request_for(url, limits, DOWNLOAD_TIMEOUT), [&](std::string_view piece) {
        received = true;
        written = static_cast<bool>(out.write(piece.data(), static_cast<std::streamsize>(piece.size())));
        return written;
      });
  if (!written) return kind::of(kind::DISK, "cannot write the update package to " + path);
  // Nothing at all from the package's host is a host out of reach; a part of it, a broken download.
  if (!status) return kind::of(received ? kind::DOWNLOAD : kind::UNREACHABLE, status.error());
  if (*status < 200 || *status > 299) {
    return kind::of(kind::DOWNLOAD,
                    "download of " + url + " answered with status " + std::to_string(*status));
  }
  if (!out.flush()) return kind::of(kind::DISK, "cannot write the update package to " + path);
  return {};
}

}  // namespace zorv::update
