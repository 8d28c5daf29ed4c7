#include "update/attempt_directory.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "utf8_path.hpp"

namespace zorv::update {
namespace {

namespace fs = std::filesystem;

// The directories of the attempts under way in this process.
struct Unfinished {
  std::mutex mutex;
  std::vector<std::string> paths;
};

Unfinished& unfinished() {
  static Unfinished instance;
  return instance;
}

void forget(const std::string& path) {
  Unfinished& all = unfinished();
  std::lock_guard lock(all.mutex);
  std::erase(all.paths, path);
}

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

Result<AttemptDirectory> AttemptDirectory::create(platform::Files& files, const std::string& parent) {
  Result<std::string> path = files.make_private_dir(parent, ATTEMPT_DIRECTORY_PREFIX);
  if (!path) return failure(path.error());
  Unfinished& all = unfinished();
  std::lock_guard lock(all.mutex);
  all.paths.push_back(*path);
  return AttemptDirectory{std::move(*path)};
}

AttemptDirectory::AttemptDirectory(AttemptDirectory&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

AttemptDirectory::~AttemptDirectory() {
  if (path_.empty()) return;
  forget(path_);
  remove_quietly(utf8_path(path_));
}

void AttemptDirectory::hand_over() {
  forget(path_);
  path_.clear();
}

void remove_unfinished_attempts() {
  Unfinished& all = unfinished();
  std::lock_guard lock(all.mutex);
  for (const std::string& path : all.paths) remove_quietly(utf8_path(path));
  all.paths.clear();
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
