#include "update/attempt_directory.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "utf8_path.hpp"

namespace zorv::update {
namespace {

namespace fs = std::filesystem;

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// When anything in `directory` (not looking into subdirectories) last changed.
fs::file_time_type last_change(const fs::path& directory) {
  std::error_code error;
  fs::file_time_type latest = fs::last_write_time(directory, error);
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    std::error_code entry_error;
    const fs::file_time_type changed = fs::last_write_time(entry.path(), entry_error);
    if (!entry_error) latest = std::max(latest, changed);
  }
  return latest;
}

constexpr std::string_view ENDING = "the launcher is ending: the update was not started";

std::string lock_file_of(const std::string& directory) {
  return directory + "/" + std::string{ATTEMPT_LOCK_FILE};
}

}  // namespace

Result<AttemptDirectory> Attempts::create(platform::Files& files, const std::string& parent) {
  Result<std::string> path = files.make_private_dir(parent, ATTEMPT_DIRECTORY_PREFIX);
  if (!path) return failure(path.error());
  Result<std::unique_ptr<platform::FileLock>> lock = files.create_locked_file(lock_file_of(*path));
  if (!lock) {
    remove_quietly(utf8_path(*path));
    return failure(lock.error());
  }
  std::unique_lock guard(mutex_);
  if (closed_) {
    guard.unlock();
    lock->reset();
    remove_quietly(utf8_path(*path));
    return failure(std::string{ENDING});
  }
  unfinished_.push_back({*path, std::move(*lock)});
  return AttemptDirectory{shared_from_this(), std::move(*path)};
}

void Attempts::close() {
  std::lock_guard guard(mutex_);
  closed_ = true;
}

void Attempts::remove_unfinished() {
  std::vector<Unfinished> removed;
  {
    std::lock_guard guard(mutex_);
    removed.swap(unfinished_);
  }
  for (Unfinished& attempt : removed) {
    attempt.lock.reset();
    remove_quietly(utf8_path(attempt.path));
  }
}

void Attempts::forget(const std::string& path) {
  std::lock_guard guard(mutex_);
  std::erase_if(unfinished_, [&](const Unfinished& attempt) { return attempt.path == path; });
}

AttemptDirectory::AttemptDirectory(AttemptDirectory&& other) noexcept
    : attempts_(std::move(other.attempts_)), path_(std::exchange(other.path_, {})) {}

AttemptDirectory::~AttemptDirectory() {
  if (path_.empty()) return;
  attempts_->forget(path_);  // its lock released first: Windows removes no file that is held open
  remove_quietly(utf8_path(path_));
}

Result<> AttemptDirectory::hand_over(const InstallerStart& start_installer) {
  {
    // Held through the start, so that an end asked for meanwhile waits for it to finish.
    std::lock_guard guard(attempts_->mutex_);
    const auto it = std::ranges::find(attempts_->unfinished_, path_, &Attempts::Unfinished::path);
    if (attempts_->closed_ || it == attempts_->unfinished_.end()) return failure(std::string{ENDING});
    if (Result<> started = start_installer(*it->lock); !started) return started;
    attempts_->unfinished_.erase(it);  // the installer holds the lock now
  }
  path_.clear();
  return {};
}

void sweep_abandoned_attempts(platform::Files& files, const std::string& parent,
                              std::chrono::seconds stale_after) {
  const auto stale_before = fs::file_time_type::clock::now() - stale_after;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(utf8_path(parent), error)) {
    const fs::path& path = entry.path();
    if (!utf8_text(path.filename()).starts_with(ATTEMPT_DIRECTORY_PREFIX)) continue;
    // Never another user's directory, nor what a link points to.
    if (!files.is_own_directory(utf8_text(path))) continue;
    switch (files.lock_holder(lock_file_of(utf8_text(path)))) {
      case platform::LockHolder::running_process:
        break;
      case platform::LockHolder::nobody:
        remove_quietly(path);
        break;
      case platform::LockHolder::no_lock_file:
        if (last_change(path) < stale_before) remove_quietly(path);
        break;
    }
  }
}

}  // namespace zorv::update
