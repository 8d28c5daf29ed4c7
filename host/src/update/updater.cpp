#include "update/updater.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "update/fetch.hpp"
#include "update/install_failure.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"
#include "update/signed_release.hpp"

namespace zorv::update {
namespace {

const std::array INSTALLERS{
    // makeself archive: no terminal window of its own; after "--" the arguments of the install script.
    InstallerStart{"makeself", "passive", "zorv-launcher-update.run", "", {"--nox11", "--", "--passive"}},
    // NSIS installer: its progress only, no questions; it starts the new launcher when done.
    InstallerStart{"nsis", "passive", "zorv-launcher-update.exe", "", {"/passive"}},
    // Windows Installer package, through the system's msiexec.
    InstallerStart{
        "msi", "passive", "zorv-launcher-update.msi", "msiexec.exe", {"/i", PACKAGE_ARGUMENT, "/passive"}},
};

}  // namespace

Result<> Updater::check_signed_release(std::string_view trusted_comment,
                                       const std::string& offered_version) const {
  const std::optional<SignedRelease> release = parse_signed_release(trusted_comment);
  if (!release) return failure("the update signature does not name the release it signs");
  if (release->version != offered_version) {
    return failure("the update package is signed as version " + release->version + ", not as the offered " +
                   offered_version);
  }
  if (release->target != options_.target) {
    return failure("the update package is signed for " + release->target + ", not for " + options_.target);
  }
  // A package of another kind would be started the wrong way, or install where nothing expects it.
  if (release->kind && *release->kind != options_.installer_kind) {
    return failure("the update package is signed for installer kind " + *release->kind + ", not for " +
                   options_.installer_kind);
  }
  return {};
}

Result<InstallerStart> installer_start(std::string_view kind, std::string_view mode) {
  const auto it = std::find_if(INSTALLERS.begin(), INSTALLERS.end(), [&](const InstallerStart& row) {
    return row.kind == kind && row.mode == mode;
  });
  if (it == INSTALLERS.end()) {
    return failure("cannot start a " + std::string{kind} + " installer in " + std::string{mode} + " mode");
  }
  return *it;
}

InstallerCommand installer_command(const InstallerStart& start, const std::string& package_path) {
  InstallerCommand command{start.program.empty() ? package_path : std::string{start.program}, {}};
  for (const std::string_view arg : start.args) {
    command.args.push_back(arg == PACKAGE_ARGUMENT ? package_path : std::string{arg});
  }
  return command;
}

Result<std::optional<AvailableUpdate>> Updater::check() const {
  const Result<HttpResponse> response =
      fetch_json(*options_.http, options_.endpoint, {options_.https_only, MAX_MANIFEST_BYTES});
  namespace kind = install_failure;
  if (!response) return kind::of(kind::UNREACHABLE, response.error());
  if (response->status == 204) return std::nullopt;
  if (response->status < 200 || response->status > 299) {
    return kind::of(kind::UNREACHABLE,
                    "the update server answered with status " + std::to_string(response->status));
  }
  const Result<Manifest> manifest = parse_manifest(response->body);
  if (!manifest) return failure(manifest.error());

  const auto running = parse_semver(options_.current_version);
  if (!running) return failure("the running version is not a semantic version: " + options_.current_version);
  if (manifest->version <= *running) return std::nullopt;

  const PlatformEntry* entry = select_entry(*manifest, options_.target, options_.installer_kind);
  if (!entry)
    return failure("the update " + manifest->version_text + " has no package for " + options_.target);
  return AvailableUpdate{manifest->version_text, manifest->notes, *entry};
}

Result<> Updater::install(const AvailableUpdate& update) const {
  const Result<InstallerStart> installer = installer_start(options_.installer_kind, options_.install_mode);
  if (!installer) return failure(installer.error());
  const Result<MinisignPublicKey> key = parse_public_key(options_.pubkey);
  if (!key) return failure(key.error());
  namespace kind = install_failure;
  const Result<MinisignSignature> signature = parse_signature(update.entry.signature);
  if (!signature) return kind::of(kind::SIGNATURE, signature.error());
  // Before anything is downloaded: the signature must vouch for this very release.
  if (Result<> vouched = verify_trusted_comment(*key, *signature); !vouched)
    return kind::of(kind::SIGNATURE, vouched.error());
  if (Result<> named = check_signed_release(signature->trusted_comment, update.version); !named)
    return kind::of(kind::SIGNATURE, named.error());

  Result<AttemptDirectory> directory = options_.attempts->create(*options_.files, options_.temp_parent);
  if (!directory) return failure(directory.error());
  const std::string package = directory->path() + "/" + std::string{installer->package_file};
  if (Result<> downloaded = download_to_file(*options_.http, *options_.files, update.entry.url, package,
                                             {options_.https_only, MAX_PACKAGE_BYTES});
      !downloaded) {
    return downloaded;
  }
  {
    Result<std::unique_ptr<std::istream>> data = options_.files->open_file(package);
    if (!data) return kind::of(kind::DISK, "cannot read the downloaded update package: " + data.error());
    // A package that fails goes with its attempt's directory.
    if (Result<> genuine = verify(*key, *signature, **data, MAX_PACKAGE_BYTES); !genuine)
      return kind::of(kind::SIGNATURE, genuine.error());
  }
  // Only a verified package is ever made runnable.
  if (Result<> runnable = options_.files->make_executable(package); !runnable)
    return kind::of(kind::INSTALLER, runnable.error());
  const InstallerCommand command = installer_command(*installer, package);
  return directory->hand_over([&](const platform::FileLock& lock) -> Result<> {
    if (Result<> started = options_.start_installer(command.program, command.args, lock); !started)
      return kind::of(kind::INSTALLER, started.error());
    return {};
  });
}

}  // namespace zorv::update
