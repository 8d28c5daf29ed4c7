// A cpp-httplib server on a free port of 127.0.0.1, serving from a thread of its own until the
// object goes. The routes are added to server() before start().
#pragma once

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace zorv::testing {

class LoopbackSite {
 public:
  LoopbackSite() = default;
  ~LoopbackSite() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  LoopbackSite(const LoopbackSite&) = delete;
  LoopbackSite& operator=(const LoopbackSite&) = delete;

  httplib::Server& server() { return server_; }

  // Binds a free port and serves; returns once the server answers.
  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot open a loopback port for the test site");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }

  int port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string{path};
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace zorv::testing
