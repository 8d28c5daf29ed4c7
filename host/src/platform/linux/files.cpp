/*
 * Implements the file facilities on POSIX calls, keeping no state between them. Failures carry the
 * system's own text, taken from errno right after the failing call.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/backend.hpp"

namespace zorv::platform::backend {
namespace {

std::string errno_text(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what).what();
}

class PosixFiles final : public Files {
 public:
  std::string temp_root() override { return P_tmpdir; }

  Result<std::string> make_private_dir(const std::string& parent, std::string_view prefix) override {
    // mkdtemp overwrites the six X characters in place, so path holds the final name afterwards.
    std::string path = parent + "/" + std::string{prefix} + "XXXXXX";
    // mkdtemp creates the directory with mode 0700.
    if (!mkdtemp(path.data())) return failure(errno_text("cannot create a private directory in " + parent));
    return path;
  }

  bool is_own_directory(const std::string& path) override {
    struct stat info {};
    // lstat does not follow links, so a link to the user's own directory yields false, as does a
    // missing path.
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
  }

  Result<> make_executable(const std::string& path) override {
    // Replaces the whole mode: 0644 becomes 0700.
    if (chmod(path.c_str(), S_IRWXU) != 0) return failure(errno_text("cannot make " + path + " executable"));
    return {};
  }
};

}  // namespace

std::shared_ptr<Files> make_files() {
  return std::make_shared<PosixFiles>();
}

}  // namespace zorv::platform::backend
