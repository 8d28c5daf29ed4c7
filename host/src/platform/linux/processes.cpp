#include <pthread.h>
#include <spawn.h>

#include <csignal>
#include <system_error>

#include "platform/backend.hpp"

extern char** environ;

namespace zorv::platform::backend {
namespace {

// Where a started program finds the lock it is handed: the first descriptor after the standard ones.
constexpr int HANDED_ON_DESCRIPTOR = 3;

class PosixProcesses final : public Processes {
 public:
  Result<> start_detached(const std::string& program, const std::vector<std::string>& args,
                          const FileLock* handed_on) override {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    // A session of its own keeps the installer alive when the launcher ends; it starts with
    // default signal handling, no blocked signals and none of the launcher's descriptors but 0-2
    // and, as descriptor 3, the lock handed on (dup2 onto itself clears close-on-exec).
    sigset_t no_signals;
    sigset_t all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setsigmask(&attr, &no_signals);
    posix_spawnattr_setsigdefault(&attr, &all_signals);
    int first_closed = HANDED_ON_DESCRIPTOR;
    if (handed_on) {
      posix_spawn_file_actions_adddup2(&actions, static_cast<int>(handed_on->native_handle()),
                                       HANDED_ON_DESCRIPTOR);
      first_closed = HANDED_ON_DESCRIPTOR + 1;
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, first_closed);

    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (error != 0) return failure("cannot start " + program + ": " + std::generic_category().message(error));
    return {};
  }

  void name_current_thread(const std::string& name) override {
    // Linux allows 16 bytes with the terminator and refuses longer names outright, so
    // "notification-worker" becomes "notification-wo".
    constexpr std::size_t LINUX_THREAD_NAME_LIMIT = 15;
    pthread_setname_np(pthread_self(), name.substr(0, LINUX_THREAD_NAME_LIMIT).c_str());
  }
};

}  // namespace

std::shared_ptr<Processes> make_processes() {
  return std::make_shared<PosixProcesses>();
}

}  // namespace zorv::platform::backend
