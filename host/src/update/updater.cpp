#include "update/updater.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>

#include "platform/process.hpp"
#include "update/attempt_directory.hpp"
#include "update/http_client.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"
#include "update/signed_release.hpp"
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

}  // namespace

void Updater::check_signed_release(std::string_view trusted_comment,
                                   const std::string& offered_version) const {
  const std::optional<SignedRelease> release = parse_signed_release(trusted_comment);
  if (!release) throw UpdateError("the update signature does not name the release it signs");
  if (release->version != offered_version) {
    throw UpdateError("the update package is signed as version " + release->version +
                      ", not as the offered " + offered_version);
  }
  if (release->target != options_.target) {
    throw UpdateError("the update package is signed for " + release->target + ", not for " + options_.target);
  }
}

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
  // Before anything is downloaded: the signature must vouch for this very release.
  verify_trusted_comment(key, signature);
  check_signed_release(signature.trusted_comment, update.version);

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
