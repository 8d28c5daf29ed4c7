// The self-updater: asks the website's manifest for a newer version, downloads its package into
// a private directory, checks its minisign signature and starts the installer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "platform/http_client.hpp"
#include "result.hpp"
#include "update/attempt_directory.hpp"
#include "update/manifest.hpp"

namespace zorv::update {

// Starts `program` with `args` detached from the launcher, handing it `lock` to hold while it
// runs; fails with the system's error text.
using StartInstaller = std::function<Result<>(
    const std::string& program, const std::vector<std::string>& args, const platform::FileLock& lock)>;

struct UpdaterOptions {
  std::string endpoint;                // the manifest address
  std::string pubkey;                  // base64 text of the minisign public-key file
  std::string current_version;         // the running version
  std::string target;                  // this build's key in the manifest's platforms
  std::string installer_kind;          // preferred as target + "-" + kind
  std::string install_mode;            // how the installer is asked to run
  bool https_only;                     // the manifest and the package only over https
  std::string temp_parent;             // where each install attempt makes its private directory
  std::shared_ptr<Attempts> attempts;  // the attempts under way, removed if the program ends
  std::shared_ptr<platform::HttpClient> http;
  std::shared_ptr<platform::Files> files;
  StartInstaller start_installer;
};

struct AvailableUpdate {
  std::string version;
  std::optional<std::string> notes;
  PlatformEntry entry;
};

inline constexpr std::uint64_t MAX_MANIFEST_BYTES = std::uint64_t{1024} * 1024;
inline constexpr std::uint64_t MAX_PACKAGE_BYTES = 512ull * 1024 * 1024;

// How a downloaded package of one kind is installed in one mode: saved under `package_file`,
// then started itself, or handed to `program` when there is one (an .msi to msiexec). In
// `args` the word PACKAGE_ARGUMENT stands for the package's path.
struct InstallerStart {
  std::string_view kind;
  std::string_view mode;
  std::string_view package_file;
  std::string_view program;
  std::vector<std::string_view> args;
};
inline constexpr std::string_view PACKAGE_ARGUMENT = "{package}";

// How to start an installer of `kind` in `mode`; fails for a pair this launcher cannot start.
Result<InstallerStart> installer_start(std::string_view kind, std::string_view mode);

// The program to start and its arguments for a package saved at `package_path`.
struct InstallerCommand {
  std::string program;
  std::vector<std::string> args;
};
InstallerCommand installer_command(const InstallerStart& start, const std::string& package_path);

class Updater {
 public:
  explicit Updater(UpdaterOptions options) : options_(std::move(options)) {}

  // Nothing when the website offers no newer version; fails when the check fails.
  Result<std::optional<AvailableUpdate>> check() const;

  // Downloads the package into a new private directory, verifies it, makes it executable and
  // starts it as the installer in the configured mode. On any failure it leaves nothing behind;
  // once the installer runs, the directory is the installer's.
  Result<> install(const AvailableUpdate& update) const;

 private:
  // Fails unless the signed comment names the offered version and this target, and names this
  // build's installer kind when it names one.
  Result<> check_signed_release(std::string_view trusted_comment, const std::string& offered_version) const;

  UpdaterOptions options_;
};

}  // namespace zorv::update
