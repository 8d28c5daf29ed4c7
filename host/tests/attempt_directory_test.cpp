// Install attempts leave nothing behind in the temporary folder: not when they fail, not when
// the launcher ends during a download, and not after a launcher was killed.
#include "update/attempt_directory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "scratch_dir.hpp"
#include "test_system.hpp"
#include "utf8_path.hpp"

namespace zorv::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

platform::Files& files() {
  return *testing::test_system().files;
}

AttemptDirectory attempt_in(const std::shared_ptr<Attempts>& attempts, const std::string& parent) {
  Result<AttemptDirectory> directory = attempts->create(files(), parent);
  EXPECT_TRUE(directory) << directory.error();
  return std::move(*directory);
}

// Hands the directory over to an installer that started (and holds nothing here).
void hand_over(AttemptDirectory& directory) {
  const Result<> handed = directory.hand_over([](const platform::FileLock&) { return Result<>{}; });
  EXPECT_TRUE(handed) << handed.error();
}

TEST(AttemptDirectory, IsRemovedUnlessHandedOver) {
  testing::ScratchDir temp;
  const auto attempts = std::make_shared<Attempts>();
  std::string kept;
  {
    AttemptDirectory failed = attempt_in(attempts, temp.path());
    testing::write_file(failed.path() + "/package", "partial");
    EXPECT_TRUE(utf8_text(utf8_path(failed.path()).filename()).starts_with(ATTEMPT_DIRECTORY_PREFIX));
#ifdef _WIN32
    // Its access list is the platform's private one (the platform tests read it back).
    EXPECT_TRUE(files().is_own_directory(failed.path()));
#else
    EXPECT_EQ(fs::status(utf8_path(failed.path())).permissions(), fs::perms::owner_all);
#endif
  }
  {
    AttemptDirectory handed = attempt_in(attempts, temp.path());
    kept = handed.path();
    hand_over(handed);
  }
  EXPECT_EQ(temp.entries(), std::vector<std::string>{utf8_text(utf8_path(kept).filename())});
}

TEST(AttemptDirectory, UnfinishedAttemptsAreRemovedWhenTheLauncherEnds) {
  testing::ScratchDir temp;
  const auto attempts = std::make_shared<Attempts>();
  AttemptDirectory downloading = attempt_in(attempts, temp.path());
  testing::write_file(downloading.path() + "/package", "half a package");
  AttemptDirectory handed = attempt_in(attempts, temp.path());
  const std::string installer_directory = handed.path();
  hand_over(handed);

  attempts->remove_unfinished();
  EXPECT_FALSE(fs::exists(utf8_path(downloading.path())));
  EXPECT_TRUE(fs::exists(utf8_path(installer_directory)));
}

// The player closes the launcher while a download finishes: nothing starts the installer (which
// would start the launcher again), and the package goes with the launcher.
TEST(AttemptDirectory, NoInstallerStartsOnceAnEndIsAskedFor) {
  testing::ScratchDir temp;
  const auto attempts = std::make_shared<Attempts>();
  AttemptDirectory downloading = attempt_in(attempts, temp.path());
  testing::write_file(downloading.path() + "/package", "a whole package");

  attempts->close();
  bool started = false;
  const Result<> handed = downloading.hand_over([&](const platform::FileLock&) {
    started = true;
    return Result<>{};
  });
  ASSERT_FALSE(handed.has_value());
  EXPECT_EQ(handed.error(), "the launcher is ending: the update was not started");
  EXPECT_FALSE(started);

  // Nor does a new attempt begin, and it leaves nothing behind.
  const Result<AttemptDirectory> later = attempts->create(files(), temp.path());
  EXPECT_FALSE(later.has_value());
  attempts->remove_unfinished();
  EXPECT_EQ(temp.entries(), std::vector<std::string>{});
}

TEST(AttemptDirectory, StartSweepsOnlyStaleAttemptsOfThisUser) {
  testing::ScratchDir temp;
  const auto made = [&](const std::string& name, std::chrono::hours age) {
    std::string path = temp.file(name);
    fs::create_directory(utf8_path(path));
    testing::write_file(path + "/zorv-launcher-update.run", "package");
    testing::set_age(path + "/zorv-launcher-update.run", age);
    testing::set_age(path, age);
    return path;
  };
  const std::string stale = made("zorv-launcher-update-aaaaaa", 2h);
  const std::string fresh = made("zorv-launcher-update-bbbbbb", 0h);
  const std::string other_name = made("something-else-cccccc", 2h);
  const std::string other_user = made("zorv-launcher-update-dddddd", 2h);
  const std::string link = temp.file("zorv-launcher-update-link00");
  const bool linked = testing::link_directory(other_name, link);
  const bool given_away = testing::give_away(other_user);

  sweep_abandoned_attempts(files(), temp.path());
  EXPECT_FALSE(fs::exists(utf8_path(stale)));
  EXPECT_TRUE(fs::exists(utf8_path(fresh)));
  EXPECT_TRUE(fs::exists(utf8_path(other_name + "/zorv-launcher-update.run")));
  if (linked) {
#ifdef _WIN32
    EXPECT_TRUE(fs::exists(utf8_path(link)));  // std::filesystem here does not tell a Windows link apart
#else
    EXPECT_TRUE(fs::is_symlink(utf8_path(link)));
#endif
  }
  if (given_away) {
    EXPECT_TRUE(fs::exists(utf8_path(other_user)));
  }

  // A package still being written keeps its directory however old the directory is.
  const std::string downloading = made("zorv-launcher-update-eeeeee", 2h);
  testing::write_file(downloading + "/zorv-launcher-update.run", "more bytes");
  sweep_abandoned_attempts(files(), temp.path());
  EXPECT_TRUE(fs::exists(utf8_path(downloading)));
}

// What a later start does with a directory, by who holds its lock: a directory in use by a
// running process is kept however old it is; once its owner has ended it goes at once.
TEST(AttemptDirectory, StartSweepsTheDirectoriesOfEndedOwners) {
  testing::ScratchDir temp;
  const auto attempts = std::make_shared<Attempts>();
  const auto aged = [](const std::string& path, std::chrono::hours age) {
    testing::write_file(path + "/zorv-launcher-update.run", "package");
    testing::set_age(path + "/zorv-launcher-update.run", age);
    testing::set_age(path, age);
  };
  const auto unlocked = [&](const std::string& name, std::chrono::hours age) {
    std::string path = temp.file(name);
    fs::create_directory(utf8_path(path));
    aged(path, age);
    return path;
  };

  // This process is alive and holds the lock.
  AttemptDirectory live = attempt_in(attempts, temp.path());
  aged(live.path(), 2h);
  // Its owner ended: the system dropped the lock with the owner's descriptors.
  std::string ended_owner;
  {
    AttemptDirectory ended = attempt_in(attempts, temp.path());
    ended_owner = ended.path();
    hand_over(ended);  // not removed by this process, as if it had been killed
  }
  const std::string old_unlocked = unlocked("zorv-launcher-update-old000", 2h);
  const std::string recent_unlocked = unlocked("zorv-launcher-update-new000", 0h);
  ASSERT_EQ(files().lock_holder(ended_owner + "/" + std::string{ATTEMPT_LOCK_FILE}),
            platform::LockHolder::nobody);

  struct Row {
    const char* name;
    std::string path;
    bool kept;
  };
  const Row rows[] = {
      {"a directory of a live owner", live.path(), true},
      {"a directory of an ended owner", ended_owner, false},
      {"an old directory without a lock", old_unlocked, false},
      {"a recent directory without a lock", recent_unlocked, true},
  };
  sweep_abandoned_attempts(files(), temp.path());
  for (const Row& row : rows) EXPECT_EQ(fs::exists(utf8_path(row.path)), row.kept) << row.name;
}

#ifndef _WIN32
// The launcher ends once the installer runs; the installer, which reads the package from the
// directory, holds the lock from then on.
TEST(AttemptDirectory, StartKeepsTheDirectoryOfARunningInstaller) {
  testing::ScratchDir temp;
  const auto attempts = std::make_shared<Attempts>();
  AttemptDirectory handed = attempt_in(attempts, temp.path());
  const std::string directory = handed.path();
  const std::string lock_file = directory + "/" + std::string{ATTEMPT_LOCK_FILE};
  // An "installer" that runs until its flag file is removed.
  const std::string running = temp.file("installer-running");
  const Result<> started = handed.hand_over([&](const platform::FileLock& lock) {
    return testing::test_system().processes->start_detached(
        "/bin/sh", {"-c", "touch \"$1\"; while [ -e \"$1\" ]; do sleep 0.05; done", "sh", running}, &lock);
  });
  ASSERT_TRUE(started) << started.error();
  const auto wait_until = [](const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(25ms);
    return done();
  };
  ASSERT_TRUE(wait_until([&] { return fs::exists(running); })) << "the installer did not start";

  sweep_abandoned_attempts(files(), temp.path());
  EXPECT_TRUE(fs::exists(utf8_path(directory))) << "removed under a running installer";

  fs::remove(running);
  ASSERT_TRUE(wait_until([&] { return files().lock_holder(lock_file) == platform::LockHolder::nobody; }))
      << "the installer did not end";
  sweep_abandoned_attempts(files(), temp.path());
  EXPECT_FALSE(fs::exists(utf8_path(directory)));
}
#endif

}  // namespace
}  // namespace zorv::update
