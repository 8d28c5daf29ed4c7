// Reads a release folder as a launcher's updater reads the website it is published on: the
// manifest latest.json must offer a version newer than RUNNING to a launcher of TARGET with
// installer KIND, and the package it names must pass the updater's checks against the public key
// and be handed to the installer. The folder stands in for the website: every address under
// SITE/download/ is answered with the folder's file of that name.
//
//   read_release FOLDER SITE PUBLIC_KEY_FILE RUNNING TARGET KIND
//
// Prints the offered version and the installer's package file name and exits 0; otherwise prints
// why the updater refused and exits 1.
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/system.hpp"
#include "update/updater.hpp"

namespace {

namespace fs = std::filesystem;
using zorv::Result;

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Answers SITE/download/NAME with FOLDER/NAME, and everything else with 404.
class FolderWebsite : public zorv::platform::HttpClient {
 public:
  FolderWebsite(fs::path folder, std::string site)
      : folder_(std::move(folder)), prefix_(std::move(site) + "/download/") {}

  Result<int> get(const zorv::platform::HttpRequest& request, const zorv::platform::BodySink& sink) override {
    if (!request.url.starts_with(prefix_)) return 404;
    const std::string name = request.url.substr(prefix_.size());
    if (name.empty() || name.find('/') != std::string::npos || !fs::is_regular_file(folder_ / name))
      return 404;
    const std::string body = read_whole(folder_ / name);
    if (!sink(body)) return zorv::failure("the updater stopped reading " + name);
    return 200;
  }

 private:
  fs::path folder_;
  std::string prefix_;
};

// The public-key file as the launcher is built with it: base64 of the whole file text.
std::string base64_of_file(const fs::path& path) {
  const std::string bytes = read_whole(path);
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: read_release FOLDER SITE PUBLIC_KEY_FILE RUNNING TARGET KIND\n";
    return 2;
  }
  const fs::path folder = argv[1];
  const std::string site = argv[2];
  const zorv::platform::System system = zorv::platform::create_system("mn.zorvhold.launcher.tests");
  std::string attempts_template = (fs::temp_directory_path() / "read-release-XXXXXX").string();
  if (::mkdtemp(attempts_template.data()) == nullptr) {
    std::cerr << "cannot make a temporary folder\n";
    return 2;
  }
  const fs::path attempts = attempts_template;

  const zorv::update::Updater updater({
      .endpoint = site + "/download/latest.json",
      .pubkey = base64_of_file(argv[3]),
      .current_version = argv[4],
      .target = argv[5],
      .installer_kind = argv[6],
      .install_mode = "passive",
      .https_only = true,
      .temp_parent = attempts.string(),
      .attempts = std::make_shared<zorv::update::Attempts>(),
      .http = std::make_shared<FolderWebsite>(folder, site),
      .files = system.files,
      // A package reaches its installer only after every check has passed.
      .start_installer = [](const std::string&, const std::vector<std::string>&,
                            const zorv::platform::FileLock&) -> Result<> { return {}; },
  });

  int status = 1;
  const auto update = updater.check();
  if (!update) {
    std::cout << "refused: " << update.error() << "\n";
  } else if (!*update) {
    std::cout << "refused: no newer version on offer\n";
  } else if (const Result<> installed = updater.install(**update); !installed) {
    std::cout << "refused: " << installed.error() << "\n";
  } else {
    std::cout << (*update)->version << " " << fs::path{(*update)->entry.url}.filename().string() << "\n";
    status = 0;
  }
  fs::remove_all(attempts);
  return status;
}
