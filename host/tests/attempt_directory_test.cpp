// Install attempts leave nothing behind in the temporary folder: not when they fail, not when
// the launcher ends during a download, and not after a launcher was killed.
#include "update/attempt_directory.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_system.hpp"
#include "update_fixture.hpp"

namespace zorv::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

platform::Files& files() {
  return *testing::test_system().files;
}

AttemptDirectory attempt_in(const std::string& parent) {
  Result<AttemptDirectory> directory = AttemptDirectory::create(files(), parent);
  EXPECT_TRUE(directory) << directory.error();
  return std::move(*directory);
}

TEST(AttemptDirectory, IsRemovedUnlessHandedOver) {
  testing::ScratchDir temp;
  std::string kept;
  {
    AttemptDirectory failed = attempt_in(temp.path());
    testing::write_file(failed.path() + "/package", "partial");
    EXPECT_TRUE(fs::path{failed.path()}.filename().string().starts_with(ATTEMPT_DIRECTORY_PREFIX));
    EXPECT_EQ(fs::status(failed.path()).permissions(), fs::perms::owner_all);
  }
  {
    AttemptDirectory handed = attempt_in(temp.path());
    kept = handed.path();
    handed.hand_over();
  }
  EXPECT_EQ(temp.entries(), std::vector<std::string>{fs::path{kept}.filename()});
}

TEST(AttemptDirectory, UnfinishedAttemptsAreRemovedWhenTheLauncherEnds) {
  testing::ScratchDir temp;
  AttemptDirectory downloading = attempt_in(temp.path());
  testing::write_file(downloading.path() + "/package", "half a package");
  AttemptDirectory handed = attempt_in(temp.path());
  const std::string installer_directory = handed.path();
  handed.hand_over();

  remove_unfinished_attempts();
  EXPECT_FALSE(fs::exists(downloading.path()));
  EXPECT_TRUE(fs::exists(installer_directory));
}

TEST(AttemptDirectory, StartSweepsOnlyStaleAttemptsOfThisUser) {
  testing::ScratchDir temp;
  const auto made = [&](const std::string& name, std::chrono::hours age) {
    const std::string path = temp.file(name);
    fs::create_directory(path);
    testing::write_file(path + "/zorv-launcher-update.run", "package");
    const auto then = fs::file_time_type::clock::now() - age;
    fs::last_write_time(path + "/zorv-launcher-update.run", then);
    fs::last_write_time(path, then);
    return path;
  };
  const std::string stale = made("zorv-launcher-update-aaaaaa", 2h);
  const std::string fresh = made("zorv-launcher-update-bbbbbb", 0h);
  const std::string other_name = made("something-else-cccccc", 2h);
  const std::string other_user = made("zorv-launcher-update-dddddd", 2h);
  fs::create_directory_symlink(other_name, temp.file("zorv-launcher-update-link00"));
  const bool can_give_away = chown(other_user.c_str(), 65534, 65534) == 0;  // as root only

  sweep_stale_attempts(files(), temp.path());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(other_name + "/zorv-launcher-update.run"));
  EXPECT_TRUE(fs::is_symlink(temp.file("zorv-launcher-update-link00")));
  if (can_give_away) {
    EXPECT_TRUE(fs::exists(other_user));
  }

  // A package still being written keeps its directory however old the directory is.
  const std::string downloading = made("zorv-launcher-update-eeeeee", 2h);
  testing::write_file(downloading + "/zorv-launcher-update.run", "more bytes");
  sweep_stale_attempts(files(), temp.path());
  EXPECT_TRUE(fs::exists(downloading));
}

}  // namespace
}  // namespace zorv::update
