// The platform's HTTP client against a local server that answers, redirects, drips and cuts off.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "loopback_site.hpp"
#include "loopback_sockets.hpp"
#include "platform/backend.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackSocket;

constexpr std::string_view TEXT = "the answer\n";
const std::string LARGE(std::size_t{1} << 20, 'x');  // more than one piece
constexpr std::size_t DRIP_BYTES = 50;               // a byte each 100 ms: 5 s in all
constexpr std::size_t CUT_ANNOUNCED = 1000;
constexpr std::size_t CUT_SENT = 100;

// An HTTP server on a free loopback port with every kind of answer the client meets.
class TestSite {
 public:
  TestSite() {
    httplib::Server& server = site_.server();
    server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requests_;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/text", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string{TEXT}, "text/plain");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("no such page", "text/plain");
    });
    server.Get("/large", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(LARGE, "application/octet-stream");
    });
    server.Get("/headers", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content("user-agent=" + request.get_header_value("User-Agent") +
                               " accept=" + request.get_header_value("Accept"),
                           "text/plain");
    });
    // /relative/N redirects to N-1 by a relative address, /absolute/N by an absolute one;
    // /relative/0 and /absolute/0 answer.
    server.Get(R"(/(relative|absolute)/(\d+))",
               [this](const httplib::Request& request, httplib::Response& response) {
                 const std::string kind = request.matches[1];
                 const int left = std::stoi(request.matches[2]);
                 if (left == 0) {
                   response.set_content(std::string{TEXT}, "text/plain");
                   return;
                 }
                 const std::string next = std::to_string(left - 1);
                 response.status = kind == "relative" ? 302 : 307;
                 response.set_header("Location", kind == "relative" ? next : url("/absolute/" + next));
               });
    // Relative references that climb the path or name only the host and port.
    server.Get("/a/b/dotted", [](const httplib::Request&, httplib::Response& response) {
      response.status = 303;
      response.set_header("Location", "./../.././a/../text?from=dotted");
    });
    server.Get("/host-relative", [this](const httplib::Request&, httplib::Response& response) {
      response.status = 308;
      response.set_header("Location", "//127.0.0.1:" + std::to_string(site_.port()) + "/text");
    });
    server.Get("/to-ftp", [](const httplib::Request&, httplib::Response& response) {
      response.status = 301;
      response.set_header("Location", "ftp://127.0.0.1/file");
    });
    server.Get("/to-no-host", [](const httplib::Request&, httplib::Response& response) {
      response.status = 302;
      response.set_header("Location", "http://:80/text");
    });
    // Announces CUT_ANNOUNCED bytes and closes the connection after CUT_SENT.
    server.Get("/cut", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(CUT_ANNOUNCED, "application/octet-stream",
                                    [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset >= CUT_SENT) return false;
                                      return sink.write(LARGE.data(), CUT_SENT);
                                    });
    });
    server.Get("/drip", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= DRIP_BYTES) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(100ms);
        return sink.write("x", 1);
      });
    });
    site_.start();
  }

  std::string url(std::string_view path) const { return site_.url(path); }
  int requests() const { return requests_; }

 private:
  std::atomic<int> requests_{0};
  testing::LoopbackSite site_;  // last: it stops serving before what its routes use goes
};

platform::HttpRequest request_for(std::string url) {
  return {
      .url = std::move(url),
      .accept = std::nullopt,
      .user_agent = "zorv-test/1.0",
      .https_only = false,
      .max_redirects = 5,
      .connect_timeout = 10s,
      .total_timeout = 60s,
      .low_speed_bytes_per_second = 0,
      .low_speed_window = 60s,
  };
}

struct Answer {
  Result<int> status;
  std::string body;
};

Answer fetch(const platform::HttpRequest& request) {
  Answer answer;
  answer.status = platform::backend::make_http_client()->get(request, [&answer](std::string_view piece) {
    answer.body.append(piece);
    return true;
  });
  return answer;
}

struct DeliveryCase {
  std::string path;
  int max_redirects;
  int status;
  std::string body;
  int requests;
};

TEST(HttpClient, DeliversTheFinalAnswerWithItsStatus) {
  const std::vector<DeliveryCase> cases = {
      {"/text", 0, 200, std::string{TEXT}, 1},
      {"/missing", 0, 404, "no such page", 1},
      {"/large", 0, 200, LARGE, 1},
      {"/relative/3", 3, 200, std::string{TEXT}, 4},
      {"/absolute/5", 5, 200, std::string{TEXT}, 6},
      {"/a/b/dotted", 1, 200, std::string{TEXT}, 2},
      {"/host-relative", 1, 200, std::string{TEXT}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const TestSite site;
    auto request = request_for(site.url(c.path));
    request.max_redirects = c.max_redirects;
    const Answer answer = fetch(request);
    ASSERT_TRUE(answer.status.has_value()) << answer.status.error();
    EXPECT_EQ(*answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(site.requests(), c.requests);
  }
}

TEST(HttpClient, SendsTheUserAgentAndTheAcceptHeaderAsked) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"application/json", "user-agent=zorv-test/1.0 accept=application/json"},
      {std::nullopt, "user-agent=zorv-test/1.0 accept="},
  };
  const TestSite site;
  for (const auto& [accept, expected] : cases) {
    auto request = request_for(site.url("/headers"));
    request.accept = accept;
    const Answer answer = fetch(request);
    ASSERT_TRUE(answer.status.has_value()) << answer.status.error();
    EXPECT_EQ(answer.body, expected);
  }
}

struct RefusalCase {
  std::string url;  // a path on the test site, or a whole address
  bool https_only;
  int max_redirects;
  std::optional<std::uint64_t> max_body_bytes;
  std::string reason;
  int requests;
};

TEST(HttpClient, FailsWithAReasonWhenNoCompleteAnswerArrives) {
  const std::vector<RefusalCase> cases = {
      {"/absolute/4", false, 3, std::nullopt, "too many redirects", 4},
      {"/relative/1", false, 0, std::nullopt, "too many redirects", 1},
      {"/to-ftp", false, 5, std::nullopt, "redirect to a non-http address", 1},
      {"/to-no-host", false, 5, std::nullopt, "redirect to an invalid address", 1},
      {"/text", true, 5, std::nullopt, "not an https address", 0},
      {"ftp://127.0.0.1/text", false, 5, std::nullopt, "not an http or https address", 0},
      {"127.0.0.1/text", false, 5, std::nullopt, "not a valid address", 0},
      {"http://127.0.0.1:99999/text", false, 5, std::nullopt, "not a valid address", 0},
      {"/cut", false, 5, std::nullopt, "the answer ended early", 1},
      {"/large", false, 5, LARGE.size() - 1, std::string{platform::BODY_TOO_LARGE}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const TestSite site;
    auto request = request_for(c.url.starts_with('/') ? site.url(c.url) : c.url);
    request.https_only = c.https_only;
    request.max_redirects = c.max_redirects;
    request.max_body_bytes = c.max_body_bytes;
    const Answer answer = fetch(request);
    ASSERT_FALSE(answer.status.has_value());
    EXPECT_EQ(answer.status.error(), c.reason);
    EXPECT_EQ(site.requests(), c.requests);
  }
}

TEST(HttpClient, StopsWhenTheReceiverSaysSo) {
  const TestSite site;
  const auto request = request_for(site.url("/large"));
  std::size_t pieces = 0;
  const Result<int> status = platform::backend::make_http_client()->get(request, [&pieces](std::string_view) {
    ++pieces;
    return false;
  });
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "stopped by the receiver");
  EXPECT_EQ(pieces, 1U);
}

TEST(HttpClient, ReportsARefusedConnection) {
  std::string url;
  {
    const LoopbackSocket port;  // free a moment ago, and nothing listens on it
    url = port.url("/text");
  }
  const auto request = request_for(url);
  const Answer answer = fetch(request);
  ASSERT_FALSE(answer.status.has_value());
  EXPECT_FALSE(answer.status.error().empty());  // the system's own words
}

TEST(HttpClient, GivesUpAConnectionNotMadeInTime) {
  // A listener that never accepts, with its queue filled: a new connection waits for good.
  LoopbackSocket listener;
  ASSERT_TRUE(listener.listen(0));
  std::vector<std::unique_ptr<LoopbackSocket>> queued;
  for (int i = 0; i < 3; ++i) {
    queued.push_back(std::make_unique<LoopbackSocket>());
    queued.back()->start_connecting(listener);
  }
  auto request = request_for(listener.url("/text"));
  request.connect_timeout = 1s;
  const Answer answer = fetch(request);
  ASSERT_FALSE(answer.status.has_value());
  EXPECT_EQ(answer.status.error(), "connection timed out");
}

struct SlownessCase {
  std::uint64_t low_speed_bytes_per_second;
  std::chrono::seconds total_timeout;
  std::string reason;
};

// The drip finishes in 5 s, so a failure proves that the client gave up before the end.
TEST(HttpClient, GivesUpTransfersTooSlowOrTooLong) {
  const std::vector<SlownessCase> cases = {
      {1000, 60s, "too slow"},
      {0, 1s, "timed out"},
  };
  const TestSite site;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    auto request = request_for(site.url("/drip"));
    request.low_speed_bytes_per_second = c.low_speed_bytes_per_second;
    request.low_speed_window = 1s;
    request.total_timeout = c.total_timeout;
    const Answer answer = fetch(request);
    ASSERT_FALSE(answer.status.has_value());
    EXPECT_EQ(answer.status.error(), c.reason);
    EXPECT_LT(answer.body.size(), DRIP_BYTES);
  }
}

TEST(HttpClient, RunsOnSeveralThreadsAtOnce) {
  const TestSite site;
  const auto client = platform::backend::make_http_client();
  constexpr int THREADS = 4;
  std::vector<Answer> answers(THREADS);
  {
    std::vector<std::jthread> threads;
    threads.reserve(THREADS);
    for (int i = 0; i < THREADS; ++i) {
      threads.emplace_back([&, i] {
        Answer& answer = answers[static_cast<std::size_t>(i)];
        answer.status = client->get(request_for(site.url(i % 2 ? "/large" : "/relative/2")),
                                    [&answer](std::string_view piece) {
                                      answer.body.append(piece);
                                      return true;
                                    });
      });
    }
  }
  for (int i = 0; i < THREADS; ++i) {
    const Answer& answer = answers[static_cast<std::size_t>(i)];
    ASSERT_TRUE(answer.status.has_value()) << answer.status.error();
    EXPECT_EQ(*answer.status, 200);
    EXPECT_EQ(answer.body, i % 2 ? LARGE : std::string{TEXT});
  }
}

}  // namespace
}  // namespace zorv
