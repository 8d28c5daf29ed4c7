// The host's requests against two local TLS servers, one that offers only TLS 1.1 and one that
// offers 1.2, both with a certificate from a throwaway authority that only this test's mount
// namespace trusts (see run_tls_floor_test). Run once as the launcher starts, with its TLS
// priorities, and once without them, where the check of the negotiated version alone refuses.
#include "platform/tls_floor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/backend.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;

bool with_priorities = true;

std::string server_url(const char* variable) {
  const char* port = std::getenv(variable);
  if (!port) throw std::runtime_error(std::string{variable} + " is not set: run through run_tls_floor_test");
  return "https://127.0.0.1:" + std::string{port} + "/";
}

Result<int> fetch(const std::string& url) {
  const platform::HttpRequest request{
      .url = url,
      .accept = std::nullopt,
      .user_agent = "zorv-test/1.0",
      .https_only = true,
      .max_redirects = 0,
      .connect_timeout = 10s,
      .total_timeout = 30s,
      .low_speed_bytes_per_second = 0,
      .low_speed_window = 30s,
  };
  std::string body;
  return platform::backend::make_http_client()->get(request, [&](std::string_view piece) {
    body.append(piece);
    return true;
  });
}

TEST(TlsFloor, AcceptsTls12) {
  const Result<int> status = fetch(server_url("TLS12_PORT"));
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(*status, 200);
}

TEST(TlsFloor, RefusesTls11) {
  const Result<int> status = fetch(server_url("TLS11_PORT"));
  ASSERT_FALSE(status.has_value()) << "answered " << *status;
  // Without the priorities the handshake succeeds and the version check is what refuses.
  if (!with_priorities) {
    EXPECT_EQ(status.error(), "TLS older than 1.2");
  }
}

}  // namespace
}  // namespace zorv

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::string_view{argv[i]} == "--without-priorities") zorv::with_priorities = false;
  }
  // As the launcher does, before anything loads the TLS backend.
  if (zorv::with_priorities) zorv::platform::require_tls_1_2();
  return RUN_ALL_TESTS();
}
