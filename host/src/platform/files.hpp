// What the updater needs of the file system to hand a package to an installer: a private
// directory for it, and making the checked package runnable.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"

namespace zorv::platform {

class Files {
 public:
  virtual ~Files() = default;

  // The system's directory for temporary files.
  virtual std::string temp_root() = 0;

  // Creates a new directory named `prefix` and unpredictable characters inside `parent` that
  // only the current user can enter, and returns its path.
  virtual Result<std::string> make_private_dir(const std::string& parent, std::string_view prefix) = 0;

  // Whether `path` itself (not what a link points to) is a directory of the current user.
  virtual bool is_own_directory(const std::string& path) = 0;

  // Lets the current user, and nobody else, run the file.
  virtual Result<> make_executable(const std::string& path) = 0;
};

}  // namespace zorv::platform
