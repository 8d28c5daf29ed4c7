// Drives the sign-in listener from the browser's side over real loopback sockets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "config.hpp"
#include "fake_app.hpp"
#include "loopback_sockets.hpp"
#include "sign_in.hpp"
#include "sign_in_proof.hpp"
#include "test_system.hpp"

namespace zorv::testing {

// One connection to 127.0.0.1:port, as a browser would open it.
class BrowserConnection {
 public:
  explicit BrowserConnection(std::uint16_t port) : socket_(port) {}

  bool connected() const { return socket_.connected(); }

  void send_text(std::string_view bytes) { socket_.send_all(bytes); }

  // Tells the listener that nothing more will come.
  void end_sending() { socket_.end_sending(); }

  // Everything the listener writes until it closes the connection.
  std::string read_answer() {
    std::string answer;
    char buffer[4096];
    for (;;) {
      const long got = socket_.receive(buffer);
      if (got <= 0) {
        closed_orderly_ = got == 0;
        return answer;
      }
      answer.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // Whether the listener ended the connection with an orderly close rather than a reset
  // (after read_answer).
  bool closed_orderly() const { return closed_orderly_; }

 private:
  LoopbackClientSocket socket_;
  bool closed_orderly_ = false;
};

// Sends one request and returns the whole answer.
inline std::string exchange(std::uint16_t port, std::string_view request) {
  BrowserConnection browser{port};
  EXPECT_TRUE(browser.connected());
  browser.send_text(request);
  return browser.read_answer();
}

// What the browser was asked to open for one attempt.
struct SignInLink {
  std::uint16_t port = 0;
  std::string state;
  std::string challenge;
};

// Parses the link page address: the website, "/launcher/link?port=", the port, "&state=",
// 48 lowercase hexadecimal digits, "&code_challenge=", 43 base64url characters (a SHA-256),
// "&code_challenge_method=S256".
inline std::optional<SignInLink> parse_sign_in_link(std::string_view url) {
  const std::string prefix = std::string{config::SITE_URL} + "/launcher/link?port=";
  if (!url.starts_with(prefix)) return std::nullopt;
  const std::string rest{url.substr(prefix.size())};
  static const std::regex FORM{
      "([0-9]{1,5})&state=([0-9a-f]{48})&code_challenge=([A-Za-z0-9_-]{43})&code_challenge_method=S256"};
  std::smatch match;
  if (!std::regex_match(rest, match, FORM)) return std::nullopt;
  const unsigned long port = std::stoul(match[1]);
  if (port < 1 || port > 65535) return std::nullopt;
  return SignInLink{static_cast<std::uint16_t>(port), match[2], match[3]};
}

// A "login-result" with `code`, whose verifier is the one behind the link's challenge.
inline void expect_signed_in(const nlohmann::json& payload, std::string_view code, const SignInLink& link) {
  EXPECT_EQ(payload.value("code", nlohmann::json{}), code) << payload.dump();
  EXPECT_TRUE(payload.value("error", nlohmann::json{0}).is_null()) << payload.dump();
  const nlohmann::json verifier = payload.value("code_verifier", nlohmann::json{});
  ASSERT_TRUE(verifier.is_string()) << payload.dump();
  EXPECT_EQ(sign_in_challenge(verifier.get<std::string>()), link.challenge);
}

// The sign-in attempts of a fresh host, over the machine's loopback sockets.
inline std::shared_ptr<SignIn> make_sign_in() {
  return std::make_shared<SignIn>(test_system().network, test_system().random);
}

// Starts an attempt through the command and returns the link it opened.
inline SignInLink start_sign_in(SignIn& sign_in, const std::shared_ptr<FakeApp>& app,
                                const SignInTimings& timings) {
  const CommandResult result = sign_in.begin_login(app, timings);
  EXPECT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result.value().is_null());
  const std::vector<std::string> opened = app->opened();
  EXPECT_FALSE(opened.empty());
  if (opened.empty()) return {};
  const std::optional<SignInLink> link = parse_sign_in_link(opened.back());
  EXPECT_TRUE(link) << opened.back();
  return link.value_or(SignInLink{});
}

}  // namespace zorv::testing
