#include "update/updater.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/process.hpp"
#include "update/http_client.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"
#include "update/update_error.hpp"

namespace zorv::update {
namespace {

struct InstallerArguments {
  std::string_view kind;
  std::string_view mode;
  std::vector<std::string> args;
};

// makeself archive: no terminal window of its own; after "--" the arguments of the install script.
const std::array INSTALLER_ARGUMENTS{
    InstallerArguments{"makeself", "passive", {"--nox11", "--", "--passive"}},
};

// The private directory of one install attempt: removed with its contents unless handed over.
class AttemptDirectory {
 public:
  explicit AttemptDirectory(const std::string& parent) : path_(platform::make_private_dir(parent)) {}
  ~AttemptDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  AttemptDirectory(const AttemptDirectory&) = delete;
  AttemptDirectory& operator=(const AttemptDirectory&) = delete;

  const std::string& path() const { return path_; }
  void hand_over() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace

const std::vector<std::string>& installer_arguments(std::string_view kind, std::string_view mode) {
  const auto it =
      std::find_if(INSTALLER_ARGUMENTS.begin(), INSTALLER_ARGUMENTS.end(),
                   [&](const InstallerArguments& row) { return row.kind == kind && row.mode == mode; });
  if (it == INSTALLER_ARGUMENTS.end()) {
    throw UpdateError("cannot start a " + std::string{kind} + " installer in " + std::string{mode} + " mode");
  }
  return it->args;
}

std::optional<AvailableUpdate> Updater::check() const {
  const HttpResponse response = fetch_json(options_.endpoint, {options_.https_only, MAX_MANIFEST_BYTES});
  if (response.status == 204) return std::nullopt;
  if (response.status < 200 || response.status > 299) {
    throw UpdateError("the update server answered with status " + std::to_string(response.status));
  }
  const Manifest manifest = parse_manifest(response.body);

  const auto running = parse_semver(options_.current_version);
  if (!running)
    throw UpdateError("the running version is not a semantic version: " + options_.current_version);
  if (manifest.version <= *running) return std::nullopt;

  const PlatformEntry* entry = select_entry(manifest, options_.target, options_.installer_kind);
  if (!entry)
    throw UpdateError("the update " + manifest.version_text + " has no package for " + options_.target);
  return AvailableUpdate{manifest.version_text, manifest.notes, *entry};
}

void Updater::install(const AvailableUpdate& update) const {
  const std::vector<std::string>& args = installer_arguments(options_.installer_kind, options_.install_mode);
  const MinisignPublicKey key = parse_public_key(options_.pubkey);
  const MinisignSignature signature = parse_signature(update.entry.signature);

  AttemptDirectory directory(options_.temp_parent);
  const std::string package = directory.path() + "/" + std::string{PACKAGE_FILE_NAME};
  download_to_file(update.entry.url, package, {options_.https_only, MAX_PACKAGE_BYTES});
  {
    std::ifstream data(package, std::ios::binary);
    if (!data) throw UpdateError("cannot read the downloaded update package");
    verify(key, signature, data, MAX_PACKAGE_BYTES);
  }
  // Only a verified package is ever made runnable.
  platform::make_executable(package);
  if (auto error = options_.start_installer(package, args)) throw UpdateError(*error);
  directory.hand_over();
}

}  // namespace zorv::update
