/*
 * Small file and process helpers on POSIX calls, with three ways of reporting failure.
 * make_private_dir and make_executable throw through throw_errno, is_own_directory turns a failed
 * lookup into false, and start_detached returns the error text, or nothing on success.
 */
#include "platform/process.hpp"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

extern char** environ;

namespace zorv::platform {
namespace {

// Reads errno, so it must follow the failed call before anything else can overwrite it.
[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

std::string temp_root() {
  return P_tmpdir;
}

std::string make_private_dir(const std::string& parent, std::string_view prefix) {
  // mkdtemp overwrites the six X's in place, so path is a writable copy and afterwards holds the
  // real directory name.
  std::string path = parent + "/" + std::string{prefix} + "XXXXXX";
  // mkdtemp creates the directory with mode 0700.
  if (!mkdtemp(path.data())) throw_errno("cannot create a private directory in " + parent);
  return path;
}

bool is_own_directory(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link to a directory gives false, as does a missing
  // path.
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

void make_executable(const std::string& path) {
  // Sets the whole mode to 0700, which also takes away any access the group and others had.
  if (chmod(path.c_str(), S_IRWXU) != 0) throw_errno("cannot make " + path + " executable");
}

std::optional<std::string> start_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The casts satisfy the argv type. The pointers borrow from program and args, which outlive the
  // spawn call.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  // A session of its own keeps the installer alive when the launcher ends; it starts with
  // default signal handling, no blocked signals and none of the launcher's descriptors but 0-2.
  sigset_t no_signals;
  sigset_t all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setsigmask(&attr, &no_signals);
  posix_spawnattr_setsigdefault(&attr, &all_signals);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  pid_t pid = 0;
  // posix_spawn returns its error instead of setting errno, and does not search PATH for the
  // program.
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return "cannot start " + program + ": " + std::generic_category().message(error);
  return std::nullopt;
}

}  // namespace zorv::platform
