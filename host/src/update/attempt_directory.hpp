// The private directories in which install attempts keep their downloaded package. A directory
// is removed with its contents when its attempt fails, when the launcher ends before the attempt
// is finished, or, left behind by a launcher that was killed, at a later start. Each holds a
// lock file, locked by the launcher while the attempt runs and then by the installer it
// starts, so that a later start tells a directory in use from one whose owner has ended.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.hpp"
#include "result.hpp"

namespace zorv::update {

// The start of every attempt directory's name.
inline constexpr std::string_view ATTEMPT_DIRECTORY_PREFIX = "zorv-launcher-update-";

// The lock file in each attempt directory.
inline constexpr std::string_view ATTEMPT_LOCK_FILE = "zorv-launcher-update.lock";

// An attempt directory without a lock file (made by a launcher before the lock) untouched this
// long belongs to no running download (a download that stalls for a minute is abandoned) and
// to no running installer.
inline constexpr std::chrono::hours STALE_ATTEMPT_AGE{1};

class AttemptDirectory;

// The attempts under way in this process, so that the end of the program can remove them.
class Attempts : public std::enable_shared_from_this<Attempts> {
 public:
  // Creates a new private directory in `parent` for one attempt; refused once closed.
  Result<AttemptDirectory> create(platform::Files& files, const std::string& parent);

  // For the moment an end of the program is asked for: from then on no attempt is created and
  // none hands its package to an installer, which would start the launcher the player has just
  // closed. An installer start under way when it is called has finished when it returns.
  void close();

  // Removes the directories of the attempts still under way, their locks released first (Windows
  // removes no file that is held open); for the end of the program.
  void remove_unfinished();

 private:
  friend class AttemptDirectory;
  struct Unfinished {
    std::string path;
    std::shared_ptr<const platform::FileLock> lock;
  };
  void forget(const std::string& path);  // releases the lock this process holds

  std::mutex mutex_;
  std::vector<Unfinished> unfinished_;
  bool closed_ = false;
};

class AttemptDirectory {
 public:
  AttemptDirectory(AttemptDirectory&& other) noexcept;
  AttemptDirectory& operator=(AttemptDirectory&&) = delete;
  ~AttemptDirectory();

  const std::string& path() const { return path_; }
  // Runs `start_installer` with the directory's lock, for the installer to inherit; once it has
  // started, the installer owns the directory and holds its lock, and it is no longer removed.
  // Refused, without a start, once the end of the program has been asked for.
  using InstallerStart = std::function<Result<>(const platform::FileLock& lock)>;
  Result<> hand_over(const InstallerStart& start_installer);

 private:
  friend class Attempts;
  AttemptDirectory(std::shared_ptr<Attempts> attempts, std::string path)
      : attempts_(std::move(attempts)), path_(std::move(path)) {}

  std::shared_ptr<Attempts> attempts_;
  std::string path_;  // empty once handed over or moved from
};

// Removes the attempt directories in `parent` that the current user owns and no running process
// uses: those whose lock no process holds any more, and those without a lock file that nothing
// has changed for `stale_after`.
void sweep_abandoned_attempts(platform::Files& files, const std::string& parent,
                              std::chrono::seconds stale_after = STALE_ATTEMPT_AGE);

}  // namespace zorv::update
