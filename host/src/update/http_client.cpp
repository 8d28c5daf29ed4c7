#include "update/http_client.hpp"

#include <curl/curl.h>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "config.hpp"
#include "update/update_error.hpp"

namespace zorv::update {
namespace {

constexpr long CONNECT_TIMEOUT_S = 15;
constexpr long MANIFEST_TIMEOUT_S = 30;
constexpr long DOWNLOAD_TIMEOUT_S = 30 * 60;
// A download that stays below this rate for the whole window is given up.
constexpr long LOW_SPEED_BYTES_PER_S = 1024;
constexpr long LOW_SPEED_WINDOW_S = 60;
constexpr long MAX_REDIRECTS = 5;

using Sink = std::function<bool(const char* data, std::size_t size)>;

struct Transfer {
  Sink sink;
  std::uint64_t max_size;
  std::uint64_t received = 0;
  bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  transfer.received += bytes;
  if (transfer.received > transfer.max_size) {
    transfer.too_large = true;
    return 0;  // aborts the transfer
  }
  return transfer.sink(data, bytes) ? bytes : 0;
}

void init_curl() {
  static std::once_flag once;
  static CURLcode status = CURLE_OK;
  std::call_once(once, [] { status = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (status != CURLE_OK) throw UpdateError("the network library cannot start");
}

// Runs one GET, handing the body to `sink`; returns the HTTP status.
long get(const std::string& url, const HttpLimits& limits, long timeout_s, curl_slist* headers, Sink sink) {
  init_curl();
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{curl_easy_init(), curl_easy_cleanup};
  if (!curl) throw UpdateError("the network library cannot start");
  CURL* handle = curl.get();

  Transfer transfer{std::move(sink), limits.max_size};
  char error[CURL_ERROR_SIZE] = "";
  const char* protocols = limits.https_only ? "https" : "http,https";
  const std::string user_agent = std::string{config::PACKAGE_NAME} + "/" + std::string{config::VERSION};
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // worker threads: no alarm signals
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_S);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, timeout_s);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_BYTES_PER_S);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, LOW_SPEED_WINDOW_S);
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_size));
  curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);

  const CURLcode result = curl_easy_perform(handle);
  if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED) {
    throw UpdateError("the answer from " + url + " is larger than " + std::to_string(limits.max_size) +
                      " bytes");
  }
  if (result != CURLE_OK) {
    throw UpdateError("request to " + url + " failed: " + (error[0] ? error : curl_easy_strerror(result)));
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

HttpResponse fetch_json(const std::string& url, const HttpLimits& limits) {
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers{
      curl_slist_append(nullptr, "Accept: application/json"), curl_slist_free_all};
  HttpResponse response{0, {}};
  response.status =
      get(url, limits, MANIFEST_TIMEOUT_S, headers.get(), [&](const char* data, std::size_t size) {
        response.body.append(data, size);
        return true;
      });
  return response;
}

void download_to_file(const std::string& url, const std::string& path, const HttpLimits& limits) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw UpdateError("cannot write the update package to " + path);
  const long status = get(url, limits, DOWNLOAD_TIMEOUT_S, nullptr, [&](const char* data, std::size_t size) {
    return static_cast<bool>(file.write(data, static_cast<std::streamsize>(size)));
  });
  if (status < 200 || status > 299) {
    throw UpdateError("download of " + url + " answered with status " + std::to_string(status));
  }
  file.close();
  if (!file) throw UpdateError("cannot write the update package to " + path);
}

}  // namespace zorv::update
