// The private directories in which install attempts keep their downloaded package. A directory
// is removed with its contents when its attempt fails, when the launcher ends before the attempt
// is finished, or, left behind by a launcher that was killed, at a later start.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.hpp"
#include "result.hpp"

namespace zorv::update {

// The start of every attempt directory's name.
inline constexpr std::string_view ATTEMPT_DIRECTORY_PREFIX = "zorv-launcher-update-";

// An attempt directory untouched this long belongs to no running download (a download that
// stalls for a minute is abandoned) and to no running installer.
inline constexpr std::chrono::hours STALE_ATTEMPT_AGE{1};

class AttemptDirectory {
 public:
  // Creates a new private directory in `parent`.
  static Result<AttemptDirectory> create(platform::Files& files, const std::string& parent);
  AttemptDirectory(AttemptDirectory&& other) noexcept;
  AttemptDirectory& operator=(AttemptDirectory&&) = delete;
  ~AttemptDirectory();

  const std::string& path() const { return path_; }
  // The installer now owns the directory: it is no longer removed.
  void hand_over();

 private:
  explicit AttemptDirectory(std::string path) : path_(std::move(path)) {}

  std::string path_;  // empty once handed over or moved from
};

// Removes the directories of the attempts still under way; for the launcher's end.
void remove_unfinished_attempts();

// Removes the attempt directories in `parent` that the current user owns and that nothing has
// changed for `stale_after`.
void sweep_stale_attempts(platform::Files& files, const std::string& parent,
                          std::chrono::seconds stale_after = STALE_ATTEMPT_AGE);

}  // namespace zorv::update
