// Scratch directories and whole-file reads and writes for the tests, on Linux and on Windows.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::testing {

// A fresh private directory in the temporary folder, removed with its contents at the end of
// its scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string{name}; }
  std::vector<std::string> entries() const;  // names of what the directory holds

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view content);
// Sets when `path`, a file or a directory, last changed to `age` ago.
void set_age(const std::string& path, std::chrono::seconds age);
// Makes `link` a symbolic link to the directory `target`; false where this user may not
// (Windows without the privilege or developer mode, Wine 8).
bool link_directory(const std::string& target, const std::string& link);
// Makes another user the owner of `path`; false where this user may not (not root, no
// privilege to name another owner).
bool give_away(const std::string& path);

}  // namespace zorv::testing
