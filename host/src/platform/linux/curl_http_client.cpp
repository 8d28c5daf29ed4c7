/*
 * Performs one blocking HTTP GET through libcurl and streams the body to the caller's sink. Each
 * request gets its own easy handle, so calls share nothing but the one-time library start-up. The
 * request's limits become handle options, then curl_easy_perform drives the transfer and calls
 * write_body for the pieces as they arrive. A refusal by the sink travels back through the
 * Transfer record that both sides hold.
 */
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/linux/facilities.hpp"

namespace zorv::platform_linux {
namespace {

struct Transfer {
  const platform::BodySink& sink;
  bool stopped = false;
};

// Returning fewer bytes than were offered makes libcurl abort, so the flag records that the sink
// caused it.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer.sink(std::string_view{data, bytes})) return bytes;
  transfer.stopped = true;
  return 0;  // aborts the transfer
}

class CurlHttpClient final : public platform::HttpClient {
 public:
  Result<int> get(const platform::HttpRequest& request, const platform::BodySink& sink) override {
    // curl_global_init runs once per process even when several threads arrive together; its result
    // is kept, so after a failed start each later call fails too.
    static std::once_flag once;
    static CURLcode started = CURLE_OK;
    std::call_once(once, [] { started = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (started != CURLE_OK) return failure("the network library cannot start");
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{curl_easy_init(), curl_easy_cleanup};
    if (!curl) return failure("the network library cannot start");
    CURL* handle = curl.get();

    // libcurl does not copy the header list, so it has to outlive curl_easy_perform.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers{nullptr, curl_slist_free_all};
    if (request.accept) headers.reset(curl_slist_append(nullptr, ("Accept: " + *request.accept).c_str()));
    Transfer transfer{sink};
    char error[CURL_ERROR_SIZE] = "";
    const char* protocols = request.https_only ? "https" : "http,https";
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // worker threads: no alarm signals
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(request.total_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.low_speed_bytes_per_second));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_window.count()));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);

    const CURLcode result = curl_easy_perform(handle);
    // Checked before the result code, because a refused piece otherwise surfaces only as libcurl's
    // generic write error.
    if (transfer.stopped) return failure("request to " + request.url + " failed: stopped by the receiver");
    if (result != CURLE_OK) {
      // libcurl can fail without filling the buffer; the generic text for the code then stands in.
      return failure("request to " + request.url +
                     " failed: " + (error[0] ? error : curl_easy_strerror(result)));
    }
    // An HTTP error status is still a complete answer: a 404 returns 404 here, not a failure.
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
  }
};

}  // namespace

std::shared_ptr<platform::HttpClient> make_http_client() {
  return std::make_shared<CurlHttpClient>();
}

}  // namespace zorv::platform_linux
