// The private directories in which install attempts keep their downloaded package. A directory
// is removed with its contents when its attempt fails, when the launcher ends before the attempt
// is finished, or, left behind by a launcher that was killed, at a later start.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace zorv::update {

// The start of every attempt directory's name.
inline constexpr std::string_view ATTEMPT_DIRECTORY_PREFIX = "zorv-launcher-update-";

// An attempt directory untouched this long belongs to no running download (a download that
// stalls for a minute is abandoned) and to no running installer.
inline constexpr std::chrono::hours STALE_ATTEMPT_AGE{1};

class AttemptDirectory {
 public:
  // Creates a new private directory in `parent`. Throws std::system_error on failure.
  explicit AttemptDirectory(const std::string& parent);
  ~AttemptDirectory();
  AttemptDirectory(const AttemptDirectory&) = delete;
  AttemptDirectory& operator=(const AttemptDirectory&) = delete;

  const std::string& path() const { return path_; }
  // The installer now owns the directory: it is no longer removed.
  void hand_over();

 private:
  std::string path_;
};

// Removes the directories of the attempts still under way; for the launcher's end.
void remove_unfinished_attempts();

// Removes the attempt directories in `parent` that the current user owns and that nothing has
// changed for `stale_after`.
void sweep_stale_attempts(const std::string& parent, std::chrono::seconds stale_after = STALE_ATTEMPT_AGE);

}  // namespace zorv::update
