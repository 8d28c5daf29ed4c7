#include "http/launcher_request.hpp"

#include <utility>

#include "config.hpp"

namespace zorv::http {
namespace {

using std::chrono::seconds;

constexpr seconds CONNECT_TIMEOUT{15};
constexpr std::uint64_t LOW_SPEED_BYTES_PER_S = 1024;
constexpr seconds LOW_SPEED_WINDOW{60};
// The website's download links and Microsoft's bootstrapper link redirect to their hosts.
constexpr int MAX_REDIRECTS = 5;

}  // namespace

platform::HttpRequest launcher_request(std::string url, bool https_only, seconds total_timeout,
                                       std::uint64_t max_body_bytes) {
  return {
      .url = std::move(url),
      .accept = std::nullopt,
      .user_agent = std::string{config::PACKAGE_NAME} + "/" + std::string{config::VERSION},
      .https_only = https_only,
      .max_redirects = MAX_REDIRECTS,
      .connect_timeout = CONNECT_TIMEOUT,
      .total_timeout = total_timeout,
      .low_speed_bytes_per_second = LOW_SPEED_BYTES_PER_S,
      .low_speed_window = LOW_SPEED_WINDOW,
      .max_body_bytes = max_body_bytes,
  };
}

}  // namespace zorv::http
