// What the updater tests share besides the scratch directories: a local HTTP server standing in
// for the website, throwaway minisign key pairs made by the minisign tool, and a recording
// installer.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scratch_dir.hpp"
#include "update/updater.hpp"

namespace zorv::testing {

std::string to_base64(std::string_view bytes);
std::string from_base64(std::string_view text);

// Runs `argv` (no shell) with `environment` entries ("NAME=value") set over the test's own,
// waits and returns its exit status.
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

// Waits up to ten seconds for `path` to appear; returns its content, or nothing.
std::optional<std::string> wait_for_file(const std::string& path);

// A key pair made by `minisign -G`; signatures made by `minisign -S`.
class MinisignKeys {
 public:
  explicit MinisignKeys(const std::string& directory);
  // The public-key file as the launcher is configured with it: base64 of the whole file text.
  std::string pubkey() const;
  // base64 of the signature file for `file` with `trusted_comment`; `legacy` signs the content
  // itself ("Ed") instead of its BLAKE2b-512 hash ("ED").
  std::string sign(const std::string& file, const std::string& trusted_comment, bool legacy = false) const;

 private:
  std::string public_key_;
  std::string secret_key_;
};

struct Route {
  Route(int answer_status, std::string answer_body, std::string answer_type = "application/json",
        std::optional<std::size_t> cut_body_after = std::nullopt)
      : status(answer_status),
        body(std::move(answer_body)),
        content_type(std::move(answer_type)),
        cut_after(cut_body_after) {}

  int status;
  std::string body;
  std::string content_type;
  // Announces the whole body but closes the connection after this many bytes.
  std::optional<std::size_t> cut_after;
};

// The website as the updater meets it: an HTTP server on a free loopback port.
class WebsiteDouble {
 public:
  WebsiteDouble();
  ~WebsiteDouble();
  WebsiteDouble(const WebsiteDouble&) = delete;
  WebsiteDouble& operator=(const WebsiteDouble&) = delete;

  std::string url(std::string_view path) const;
  void serve(const std::string& path, Route route);
  int requests(const std::string& path) const;
  std::string accept_header(const std::string& path) const;  // of the last request for `path`

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Records the installers the updater starts, with the package's content and mode at start time.
struct StartedInstaller {
  std::string program;
  std::vector<std::string> args;
  std::string content;
  unsigned mode;
};

class InstallerRecorder {
 public:
  update::StartInstaller starter(const std::optional<std::string>& error = std::nullopt);
  std::vector<StartedInstaller> started() const;

 private:
  mutable std::mutex mutex_;
  std::vector<StartedInstaller> started_;
};

inline constexpr std::string_view MANIFEST_PATH = "/download/latest.json";
inline constexpr std::string_view TARGET = "linux-x86_64";

// The trusted comment with which a release of `version` for `target` is signed.
std::string release_comment(std::string_view version, std::string_view target = TARGET,
                            std::string_view kind = "makeself");
inline constexpr std::string_view RUNNING_VERSION = "0.4.9";

// An updater aimed at `site`, configured as this build would be, but for the version, the
// key, the directory of install attempts and the installer start.
update::UpdaterOptions updater_options(const WebsiteDouble& site, const std::string& pubkey,
                                       const std::string& temp_parent, update::StartInstaller start);

}  // namespace zorv::testing
