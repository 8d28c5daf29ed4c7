// What a program started while the launcher downloads an update inherits of it: WebKit starts
// web processes at any time, and one holding the package open for writing keeps the installer
// from starting (ETXTBSY).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.hpp"
#include "test_system.hpp"
#include "update/fetch.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;

const std::string FIRST_HALF(std::size_t{64} * 1024, 'a');
const std::string SECOND_HALF(std::size_t{64} * 1024, 'b');

// What each descriptor of a child started without closing any (as a library might start one)
// refers to, one per line.
std::vector<std::string> descriptors_of_a_child() {
  std::array<int, 2> pipe_ends{};
  if (pipe2(pipe_ends.data(), O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  const char* argv[] = {"/bin/sh", "-c", "for f in /proc/self/fd/*; do readlink \"$f\"; done", nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  std::string output;
  std::array<char, 4096> buffer{};
  for (ssize_t count; (count = read(pipe_ends[0], buffer.data(), buffer.size())) > 0;) {
    output.append(buffer.data(), static_cast<std::size_t>(count));
  }
  close(pipe_ends[0]);
  if (spawned != 0) throw std::runtime_error("cannot start the child");
  waitpid(pid, nullptr, 0);
  std::vector<std::string> targets;
  std::istringstream lines{output};
  for (std::string line; std::getline(lines, line);) targets.push_back(line);
  return targets;
}

TEST(InheritedDescriptors, AChildStartedDuringADownloadGetsNoDescriptorOfThePackage) {
  testing::ScratchDir scratch;
  const std::string package = std::filesystem::canonical(scratch.path()).string() + "/package";

  // The website sends half of the package, then waits until the child has been looked at.
  std::promise<void> half_sent;
  std::promise<void> child_seen;
  std::shared_future<void> may_finish = child_seen.get_future().share();
  httplib::Server site;
  site.Get("/package", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream",
                                          [&, sent = 0](std::size_t, httplib::DataSink& sink) mutable {
                                            if (sent++ == 0) {
                                              sink.write(FIRST_HALF.data(), FIRST_HALF.size());
                                              half_sent.set_value();
                                              return true;
                                            }
                                            may_finish.wait();
                                            sink.write(SECOND_HALF.data(), SECOND_HALF.size());
                                            sink.done();
                                            return true;
                                          });
  });
  const int port = site.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving{[&] { site.listen_after_bind(); }};

  auto download = std::async(std::launch::async, [&] {
    return update::download_to_file(*testing::test_system().http, *testing::test_system().files,
                                    "http://127.0.0.1:" + std::to_string(port) + "/package", package,
                                    {.https_only = false, .max_size = 1 << 20});
  });
  half_sent.get_future().wait();
  // The package exists and is open for writing while the child starts.
  while (!std::filesystem::exists(package)) std::this_thread::sleep_for(1ms);
  const std::vector<std::string> seen = descriptors_of_a_child();
  child_seen.set_value();
  const Result<> downloaded = download.get();
  site.stop();
  serving.join();

  ASSERT_TRUE(downloaded.has_value()) << downloaded.error();
  EXPECT_EQ(testing::read_file(package), FIRST_HALF + SECOND_HALF);
  ASSERT_FALSE(seen.empty());  // the child's own standard streams at least
  for (const std::string& target : seen) EXPECT_NE(target, package);
}

}  // namespace
}  // namespace zorv
