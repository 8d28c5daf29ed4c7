#include "update_fixture.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "test_system.hpp"

extern char** environ;

namespace zorv::testing {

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
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The given entries replace the process's own entries of the same names.
  std::vector<char*> env;
  env.reserve(environment.size());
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

std::string MinisignKeys::sign(const std::string& file, const std::string& trusted_comment,
                               bool legacy) const {
  const std::string signature = file + ".minisig";
  std::vector<std::string> argv{"minisign", "-S", "-s",      secret_key_, "-m",
                                file,       "-x", signature, "-t",        trusted_comment};
  if (legacy) argv.emplace_back("-l");
  if (run_program(argv) != 0) throw std::runtime_error("minisign -S failed");
  return to_base64(read_file(signature));
}

// The routes and what was asked of them, behind an httplib server on a free loopback port.
struct WebsiteDouble::Impl {
  httplib::Server server;
  int port = 0;
  std::thread thread;
  mutable std::mutex mutex;
  std::map<std::string, Route> routes;
  std::map<std::string, int> requests;
  std::map<std::string, std::string> accept_headers;

  void answer(const httplib::Request& request, httplib::Response& response) {
    Route route{404, ""};
    {
      std::lock_guard lock(mutex);
      ++requests[request.path];
      accept_headers[request.path] = request.get_header_value("Accept");
      if (const auto it = routes.find(request.path); it != routes.end()) route = it->second;
    }
    response.status = route.status;
    if (!route.cut_after) {
      response.set_content(route.body, route.content_type);
      return;
    }
    // Content-Length announces the whole body; after `cut` bytes the provider fails, and the
    // server closes the connection in the middle of the body.
    const auto body = std::make_shared<const std::string>(std::move(route.body));
    const std::size_t cut = std::min(*route.cut_after, body->size());
    response.set_content_provider(
        body->size(), route.content_type,
        [body, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (offset >= cut) return false;
          return sink.write(body->data() + offset, std::min(length, cut - offset));
        });
  }
};

WebsiteDouble::WebsiteDouble() : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.server.set_keep_alive_max_count(1);  // one request per connection
  impl.server.Get(".*", [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.answer(request, response);
  });
  impl.port = impl.server.bind_to_any_port("127.0.0.1");
  if (impl.port <= 0) throw std::runtime_error("cannot open the test website");
  impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
  // stop() only takes effect once the server runs; connections made before wait in the backlog.
  while (!impl.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

WebsiteDouble::~WebsiteDouble() {
  impl_->server.stop();
  impl_->thread.join();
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

update::StartInstaller InstallerRecorder::starter(const std::optional<std::string>& error) {
  return [this, error](const std::string& program, const std::vector<std::string>& args,
                       const platform::FileLock&) {
    struct stat info {};
    stat(program.c_str(), &info);
    std::lock_guard lock(mutex_);
    // A program started by name (msiexec) is no file of the test.
    const std::string content = std::filesystem::exists(program) ? read_file(program) : "";
    started_.push_back({program, args, content, static_cast<unsigned>(info.st_mode & 07777)});
    return error ? Result<>{failure(*error)} : Result<>{};
  };
}

std::vector<StartedInstaller> InstallerRecorder::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::string release_comment(std::string_view version, std::string_view target, std::string_view kind) {
  return "zorv-launcher version=" + std::string{version} + " target=" + std::string{target} +
         " kind=" + std::string{kind};
}

update::UpdaterOptions updater_options(const WebsiteDouble& site, const std::string& pubkey,
                                       const std::string& temp_parent, update::StartInstaller start) {
  return update::UpdaterOptions{
      .endpoint = site.url(MANIFEST_PATH),
      .pubkey = pubkey,
      .current_version = std::string{RUNNING_VERSION},
      .target = std::string{TARGET},
      .installer_kind = "makeself",
      .install_mode = "passive",
      .https_only = false,
      .temp_parent = temp_parent,
      .attempts = std::make_shared<update::Attempts>(),
      .http = test_system().http,
      .files = test_system().files,
      .start_installer = std::move(start),
  };
}

}  // namespace zorv::testing
