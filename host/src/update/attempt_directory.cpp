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

}  // namespace

Result<AttemptDirectory> Attempts::create(platform::Files& files, const std::string& parent) {
  Result<std::string> path = files.make_private_dir(parent, ATTEMPT_DIRECTORY_PREFIX);
  if (!path) return failure(path.error());
  std::lock_guard lock(mutex_);
  unfinished_.push_back(*path);
  return AttemptDirectory{shared_from_this(), std::move(*path)};
}

void Attempts::remove_unfinished() {
  std::lock_guard lock(mutex_);
  for (const std::string& path : unfinished_) remove_quietly(utf8_path(path));
  unfinished_.clear();
}

void Attempts::forget(const std::string& path) {
  std::lock_guard lock(mutex_);
  std::erase(unfinished_, path);
}

AttemptDirectory::AttemptDirectory(AttemptDirectory&& other) noexcept
    : attempts_(std::move(other.attempts_)), path_(std::exchange(other.path_, {})) {}

AttemptDirectory::~AttemptDirectory() {
  if (path_.empty()) return;
  attempts_->forget(path_);
  remove_quietly(utf8_path(path_));
}

void AttemptDirectory::hand_over() {
  attempts_->forget(path_);
  path_.clear();
}

void sweep_stale_attempts(platform::Files& files, const std::string& parent,
                          std::chrono::seconds stale_after) {
  const auto stale_before = fs::file_time_type::clock::now() - stale_after;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(utf8_path(parent), error)) {
    const fs::path& path = entry.path();
    if (!utf8_text(path.filename()).starts_with(ATTEMPT_DIRECTORY_PREFIX)) continue;
    // Never another user's directory, nor what a link points to.
    if (!files.is_own_directory(utf8_text(path))) continue;
    if (last_change(path) < stale_before) remove_quietly(path);
  }
}

}  // namespace zorv::update
