#include "update_fixture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zorv::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zorv-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch directory");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    names.push_back(entry.path().filename());
  return names;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string to_base64(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::string from_base64(std::string_view text) {
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), "\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not base64");
  }
  bytes.resize(length);
  return bytes;
}

int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The given entries replace the process's own entries of the same names.
  std::vector<char*> env;
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  for (char** e = environ; *e; ++e) {
    const std::string_view name{*e, std::string_view{*e}.find('=') + 1};
    const bool replaced = std::any_of(environment.begin(), environment.end(),
                                      [&](const std::string& entry) { return entry.starts_with(name); });
    if (!replaced) env.push_back(*e);
  }
  env.push_back(nullptr);

  // The tools' chatter stays out of the test log; their errors still show.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::string> wait_for_file(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path)) return read_file(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

MinisignKeys::MinisignKeys(const std::string& directory)
    : public_key_(directory + "/minisign.pub"), secret_key_(directory + "/minisign.key") {
  if (run_program({"minisign", "-G", "-W", "-p", public_key_, "-s", secret_key_}) != 0) {
    throw std::runtime_error("minisign -G failed");
  }
}

std::string MinisignKeys::pubkey() const {
  return to_base64(read_file(public_key_));
}

std::string MinisignKeys::sign(const std::string& file, bool legacy) const {
  const std::string signature = file + ".minisig";
  std::vector<std::string> argv{"minisign", "-S", "-s", secret_key_, "-m", file, "-x", signature};
  if (legacy) argv.push_back("-l");
  if (run_program(argv) != 0) throw std::runtime_error("minisign -S failed");
  return to_base64(read_file(signature));
}

// A plain HTTP/1.1 server: one request per connection, answered from the routes by path.
struct WebsiteDouble::Impl {
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread thread;
  mutable std::mutex mutex;
  std::map<std::string, Route> routes;
  std::map<std::string, int> requests;
  std::map<std::string, std::string> accept_headers;

  void serve_connections() {
    while (!stopping) {
      const int connection = accept(listener, nullptr, nullptr);
      if (connection < 0) continue;
      answer(connection);
      close(connection);
    }
  }

  void answer(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
      if (count <= 0) return;
      request.append(buffer, static_cast<std::size_t>(count));
    }
    // "GET /path?query HTTP/1.1"
    const std::size_t start = request.find(' ') + 1;
    const std::string target = request.substr(start, request.find(' ', start) - start);
    const std::string path = target.substr(0, target.find('?'));

    std::lock_guard lock(mutex);
    ++requests[path];
    accept_headers[path] = header(request, "accept");
    const auto it = routes.find(path);
    const Route route = it == routes.end() ? Route{404, ""} : it->second;
    const std::string head =
        "HTTP/1.1 " + std::to_string(route.status) + " Answer\r\nContent-Type: " + route.content_type +
        "\r\nContent-Length: " + std::to_string(route.body.size()) + "\r\nConnection: close\r\n\r\n";
    const std::string message = head + route.body.substr(0, route.cut_after.value_or(route.body.size()));
    for (std::size_t sent = 0; sent < message.size();) {
      const ssize_t count = send(connection, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
      if (count <= 0) return;
      sent += static_cast<std::size_t>(count);
    }
  }

  // The value of header `name` (given in lower case), or "".
  static std::string header(const std::string& request, const std::string& name) {
    std::istringstream lines(request);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string key = line.substr(0, colon);
      std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
      if (key != name) continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (!value.empty() && value.back() == '\r') value.pop_back();
      return value;
    }
    return "";
  }
};

WebsiteDouble::WebsiteDouble() : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // a free port, chosen by the system
  socklen_t length = sizeof address;
  if (impl.listener < 0 || bind(impl.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(impl.listener, 16) != 0 ||
      getsockname(impl.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot open the test website");
  }
  impl.port = ntohs(address.sin_port);
  impl.thread = std::thread([&impl] { impl.serve_connections(); });
}

WebsiteDouble::~WebsiteDouble() {
  impl_->stopping = true;
  shutdown(impl_->listener, SHUT_RDWR);  // wakes the accepting thread
  impl_->thread.join();
  close(impl_->listener);
}

std::string WebsiteDouble::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string{path};
}

void WebsiteDouble::serve(const std::string& path, Route route) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.insert_or_assign(path, std::move(route));
}

int WebsiteDouble::requests(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->requests.find(path);
  return it == impl_->requests.end() ? 0 : it->second;
}

std::string WebsiteDouble::accept_header(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->accept_headers.find(path);
  return it == impl_->accept_headers.end() ? "" : it->second;
}

update::StartInstaller InstallerRecorder::starter(std::optional<std::string> error) {
  return [this, error](const std::string& program, const std::vector<std::string>& args) {
    struct stat info {};
    stat(program.c_str(), &info);
    std::lock_guard lock(mutex_);
    started_.push_back({program, args, read_file(program), static_cast<unsigned>(info.st_mode & 07777)});
    return error;
  };
}

std::vector<StartedInstaller> InstallerRecorder::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

update::UpdaterOptions updater_options(const WebsiteDouble& site, const std::string& pubkey,
                                       const std::string& temp_parent, update::StartInstaller start) {
  return update::UpdaterOptions{
      .endpoint = site.url(MANIFEST_PATH),
      .pubkey = pubkey,
      .current_version = std::string{RUNNING_VERSION},
      .target = "linux-x86_64",
      .installer_kind = "makeself",
      .install_mode = "passive",
      .https_only = false,
      .temp_parent = temp_parent,
      .start_installer = std::move(start),
  };
}

}  // namespace zorv::testing
