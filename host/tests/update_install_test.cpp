#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "instance_claim_double.hpp"
#include "replies.hpp"
#include "test_system.hpp"
#include "update/install_failure.hpp"
#include "update/update_commands.hpp"
#include "update/updater.hpp"
#include "update_fixture.hpp"

namespace zorv {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::to_base64;
using testing::WebsiteDouble;

// The kind an install failure names before its first colon ("" for a failure of no kind).
std::string_view kind_of(std::string_view failure) {
  for (const std::string_view kind : {update::install_failure::UNREACHABLE, update::install_failure::DOWNLOAD,
                                      update::install_failure::SIGNATURE, update::install_failure::DISK,
                                      update::install_failure::INSTALLER}) {
    if (failure.starts_with(std::string{kind} + ": ")) return kind;
  }
  return "";
}

const std::string MANIFEST{testing::MANIFEST_PATH};
const std::vector<std::string> PASSIVE_MAKESELF_ARGS{"--nox11", "--", "--passive"};

// Replaces line `index` of a base64-encoded minisign file.
std::string with_line(const std::string& base64_file, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::istringstream text(testing::from_base64(base64_file));
  for (std::string l; std::getline(text, l);) lines.push_back(l);
  lines.at(index) = line;
  std::string joined;
  for (const std::string& l : lines) joined += l + "\n";
  return to_base64(joined);
}

std::string key_line(const std::string& base64_key_file) {
  std::istringstream text(testing::from_base64(base64_key_file));
  std::string line;
  std::getline(text, line);
  std::getline(text, line);
  return testing::from_base64(line);  // "Ed" + key id + key
}

class InstallUpdate : public ::testing::Test {
 protected:
  testing::ScratchDir keys_dir;
  testing::ScratchDir other_keys_dir;
  testing::ScratchDir packages;
  testing::ScratchDir attempts;
  testing::MinisignKeys keys{keys_dir.path()};
  testing::WebsiteDouble site;
  testing::InstallerRecorder recorder;
  std::vector<int> ended;

  // Puts `content` online at /download/`name`, signed with `keys` as a release of `version`;
  // returns its manifest entry.
  json publish(const std::string& name, const std::string& content, const std::string& version = "0.5.0",
               const std::string& kind = "makeself") {
    const std::string file = packages.file(name);
    testing::write_file(file, content);
    site.serve("/download/" + name, {200, content, "application/octet-stream"});
    return {{"url", site.url("/download/" + name)},
            {"signature", keys.sign(file, testing::release_comment(version, testing::TARGET, kind))}};
  }

  void offer(const std::string& version, const json& entry) {
    site.serve(MANIFEST, {200, json{{"version", version}, {"platforms", {{"linux-x86_64", entry}}}}.dump()});
  }

  update::UpdaterOptions options() {
    return testing::updater_options(site, keys.pubkey(), attempts.path(), recorder.starter());
  }

  CommandResult install(const update::UpdaterOptions& with) {
    InstallTurns turns;
    return testing::outcome_of(install_update_with(with, turns), ended);
  }

  void expect_nothing_started() {
    EXPECT_TRUE(recorder.started().empty());
    EXPECT_TRUE(ended.empty());
    EXPECT_TRUE(attempts.entries().empty()) << "the install attempt left files behind";
  }
};

TEST_F(InstallUpdate, StartsAVerifiedPackageInPassiveModeAndEndsTheLauncher) {
  const std::string content = "#!/bin/sh\necho installing\n";
  offer("0.5.0", publish("pkg.run", content));

  const CommandResult result = install(options());
  EXPECT_TRUE(result.has_value()) << result.error();
  const auto started = recorder.started();
  ASSERT_EQ(started.size(), 1u);
  const testing::StartedInstaller& installer = started.back();
  EXPECT_EQ(installer.content, content);
  EXPECT_EQ(installer.args, PASSIVE_MAKESELF_ARGS);
  EXPECT_EQ(installer.mode, 0700u);
  const std::filesystem::path program{installer.program};
  EXPECT_EQ(program.filename(), "zorv-launcher-update.run");
  EXPECT_EQ(program.parent_path().parent_path(), attempts.path());
  struct stat directory {};
  ASSERT_EQ(stat(program.parent_path().c_str(), &directory), 0);
  EXPECT_EQ(directory.st_mode & 07777, 0700u);
  EXPECT_EQ(ended, std::vector<int>{0});
}

TEST_F(InstallUpdate, StartsEachKindOfInstallerItsOwnWay) {
  struct Case {
    std::string kind;
    std::string package_file;
    bool through_msiexec;
    std::vector<std::string> args;  // "{package}": the downloaded package's path
  };
  const std::vector<Case> cases{
      {"makeself", "zorv-launcher-update.run", false, PASSIVE_MAKESELF_ARGS},
      {"nsis", "zorv-launcher-update.exe", false, {"/passive"}},
      {"msi", "zorv-launcher-update.msi", true, {"/i", "{package}", "/passive"}},
  };
  for (const Case& c : cases) {
    testing::InstallerRecorder kind_recorder;
    offer("0.5.0", publish("pkg", "installer of kind " + c.kind, "0.5.0", c.kind));
    update::UpdaterOptions with =
        testing::updater_options(site, keys.pubkey(), attempts.path(), kind_recorder.starter());
    with.installer_kind = c.kind;
    const CommandResult result = install(with);
    ASSERT_TRUE(result.has_value()) << c.kind << ": " << result.error();
    const auto started = kind_recorder.started();
    ASSERT_EQ(started.size(), 1u) << c.kind;
    const std::filesystem::path package = c.through_msiexec ? started[0].args.at(1) : started[0].program;
    EXPECT_EQ(package.filename(), c.package_file) << c.kind;
    EXPECT_EQ(package.parent_path().parent_path(), attempts.path()) << c.kind;
    EXPECT_EQ(started[0].program, c.through_msiexec ? "msiexec.exe" : package.string()) << c.kind;
    std::vector<std::string> args = c.args;
    std::replace(args.begin(), args.end(), std::string{"{package}"}, package.string());
    EXPECT_EQ(started[0].args, args) << c.kind;
  }

  EXPECT_EQ(update::installer_start("deb", "passive").error(),
            "cannot start a deb installer in passive mode");
}

TEST_F(InstallUpdate, RejectsPackagesThatDoNotMatchTheirSignature) {
  testing::MinisignKeys other{other_keys_dir.path()};
  const std::string content(200000, 'z');
  const std::string own_key = key_line(keys.pubkey());
  const std::string other_key = key_line(other.pubkey());
  const auto signed_as = [&](json& entry, const std::string& comment, bool legacy = false) {
    entry["signature"] = keys.sign(packages.file("pkg.run"), comment, legacy);
  };
  const auto pubkey_with = [&](const std::string& line) {
    return with_line(keys.pubkey(), 1, to_base64(line));
  };

  struct Case {
    std::string name;
    std::function<void(json& entry, update::UpdaterOptions& options)> spoil;
    std::string failure_part;
    std::string_view kind = update::install_failure::SIGNATURE;  // the word the failure text starts with
  };
  const std::vector<Case> cases{
      {"one changed byte",
       [&](json&, update::UpdaterOptions&) {
         std::string changed = content;
         changed[123456] ^= 0x01;
         site.serve("/download/pkg.run", {200, changed, "application/octet-stream"});
       },
       "does not match its signature"},
      {"signed with another key",
       [&](json& entry, update::UpdaterOptions&) {
         entry["signature"] = other.sign(packages.file("pkg.run"), testing::release_comment("0.5.0"));
       },
       "signed with another key"},
      {"another key under the same key id",
       [&](json&, update::UpdaterOptions& options) {
         options.pubkey = pubkey_with(own_key.substr(0, 10) + other_key.substr(10));
       },
       "does not match"},
      {"a different key id",
       [&](json&, update::UpdaterOptions& options) {
         std::string line = own_key;
         line[5] ^= 0x01;
         options.pubkey = pubkey_with(line);
       },
       "signed with another key"},
      {"changed trusted comment",
       [&](json& entry, update::UpdaterOptions&) {
         entry["signature"] =
             with_line(entry["signature"], 2, "trusted comment: timestamp:0\tfile:other.run");
       },
       "trusted comment does not match"},
      // A genuine package of another release, passed off as the offered one.
      {"an older release offered as newer",
       [&](json& entry, update::UpdaterOptions&) { signed_as(entry, testing::release_comment("0.4.0")); },
       "signed as version 0.4.0, not as the offered 0.5.0"},
      {"the same release under a version with build metadata",
       [&](json& entry, update::UpdaterOptions&) { signed_as(entry, testing::release_comment("0.5.0+1")); },
       "signed as version 0.5.0+1"},
      {"a release for another system",
       [&](json& entry, update::UpdaterOptions&) {
         signed_as(entry, testing::release_comment("0.5.0", "windows-x86_64"));
       },
       "signed for windows-x86_64, not for linux-x86_64"},
      {"an installer of another kind",
       [&](json& entry, update::UpdaterOptions&) {
         signed_as(entry, testing::release_comment("0.5.0", testing::TARGET, "nsis"));
       },
       "signed for installer kind nsis, not for makeself"},
      {"a Windows Installer package for a makeself build",
       [&](json& entry, update::UpdaterOptions&) {
         signed_as(entry, testing::release_comment("0.5.0", testing::TARGET, "msi"));
       },
       "signed for installer kind msi, not for makeself"},
      {"minisign's own trusted comment",
       [&](json& entry, update::UpdaterOptions&) {
         signed_as(entry, "timestamp:1765700000\tfile:pkg.run\thashed");
       },
       "does not name the release it signs"},
      {"a comment without a target",
       [&](json& entry, update::UpdaterOptions&) { signed_as(entry, "zorv-launcher version=0.5.0"); },
       "does not name the release it signs"},
      {"a legacy signature of the whole file",
       [&](json& entry, update::UpdaterOptions&) {
         signed_as(entry, testing::release_comment("0.5.0"), true);
       },
       "legacy kind"},
      {"truncated download",
       [&](json&, update::UpdaterOptions&) {
         site.serve("/download/pkg.run", {200, content, "application/octet-stream", content.size() / 2});
       },
       "failed", update::install_failure::DOWNLOAD},
      {"package not found",
       [&](json& entry, update::UpdaterOptions&) { entry["url"] = site.url("/download/missing.run"); },
       "status 404", update::install_failure::DOWNLOAD},
      {"package host out of reach",
       [&](json& entry, update::UpdaterOptions&) {
         WebsiteDouble gone;
         entry["url"] = gone.url("/download/pkg.run");
       },
       "failed", update::install_failure::UNREACHABLE},
      {"signature that is not a minisign file",
       [&](json& entry, update::UpdaterOptions&) { entry["signature"] = to_base64("just text\n"); },
       "not a minisign file"},
      {"no update key configured", [&](json&, update::UpdaterOptions& options) { options.pubkey = ""; },
       "no update public key", ""},
  };
  for (const Case& c : cases) {
    json entry = publish("pkg.run", content);
    update::UpdaterOptions with = options();
    c.spoil(entry, with);
    offer("0.5.0", entry);

    const CommandResult result = install(with);
    EXPECT_FALSE(result.has_value()) << c.name;
    EXPECT_NE(result.error().find(c.failure_part), std::string::npos) << c.name << ": " << result.error();
    EXPECT_EQ(kind_of(result.error()), c.kind) << c.name << ": " << result.error();
    expect_nothing_started();
  }
}

// An old, genuinely signed package offered under a far higher version: refused on its signed
// comment alone, before a byte of it is downloaded.
TEST_F(InstallUpdate, RefusesARollbackBeforeDownloadingIt) {
  offer("9.9.9", publish("pkg.run", "#!/bin/sh\necho old\n", "0.4.0"));
  EXPECT_EQ(check_update_with(options()).value()["version"], "9.9.9");

  const CommandResult result = install(options());
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "signature: the update package is signed as version 0.4.0, not as the offered 9.9.9");
  EXPECT_EQ(site.requests("/download/pkg.run"), 0);
  expect_nothing_started();
}

TEST_F(InstallUpdate, InstallsNothingWithoutANewerVersion) {
  const json entry = publish("pkg.run", "#!/bin/sh\n");
  for (const testing::Route& answer :
       {testing::Route{204, ""},
        testing::Route{200, json{{"version", "0.4.9"}, {"platforms", {{"linux-x86_64", entry}}}}.dump()}}) {
    site.serve(MANIFEST, answer);
    const CommandResult result = install(options());
    EXPECT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result.value(), nullptr);
  }
  EXPECT_EQ(site.requests("/download/pkg.run"), 0);
  expect_nothing_started();
}

TEST_F(InstallUpdate, InstallsWhatTheManifestOffersAtInstallTime) {
  offer("0.5.0", publish("first.run", "#!/bin/sh\necho first\n"));
  EXPECT_EQ(check_update_with(options()).value()["version"], "0.5.0");

  offer("0.6.0", publish("second.run", "#!/bin/sh\necho second\n", "0.6.0"));
  EXPECT_TRUE(install(options()).has_value());
  ASSERT_EQ(recorder.started().size(), 1u);
  EXPECT_EQ(recorder.started()[0].content, "#!/bin/sh\necho second\n");
  EXPECT_EQ(site.requests("/download/first.run"), 0);

  offer("0.4.9", publish("third.run", "#!/bin/sh\necho third\n", "0.4.9"));
  const CommandResult result = install(options());
  EXPECT_TRUE(result.has_value());
  EXPECT_EQ(result.value(), nullptr);
  EXPECT_EQ(recorder.started().size(), 1u);
}

TEST_F(InstallUpdate, ReportsAnInstallerThatCannotStart) {
  offer("0.5.0", publish("pkg.run", "#!/bin/sh\n"));
  update::UpdaterOptions refused = options();
  refused.start_installer = recorder.starter("cannot start: no memory");
  CommandResult result = install(refused);
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "installer: cannot start: no memory");
  EXPECT_TRUE(ended.empty());
  EXPECT_TRUE(attempts.entries().empty());

  // The system's own reason, for a signed package that is no program at all.
  offer("0.5.0", publish("text.run", "plain text, no program\n"));
  update::UpdaterOptions real = options();
  real.start_installer =
      configured_updater_options(testing::test_system(), std::make_shared<update::Attempts>(), nullptr)
          .start_installer;
  result = install(real);
  EXPECT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("Exec format error"), std::string::npos) << result.error();
  EXPECT_EQ(kind_of(result.error()), update::install_failure::INSTALLER);
  EXPECT_TRUE(ended.empty());
  EXPECT_TRUE(attempts.entries().empty());
}

// The new version that the installer starts must find the desktop session free, so the launcher
// gives up its claim just before the installer starts; it takes the claim back when the
// installer cannot start, and keeps it while a package fails its checks.
TEST_F(InstallUpdate, GivesUpTheSessionsClaimJustBeforeTheInstallerStarts) {
  struct Case {
    std::string name;
    bool genuine;
    std::optional<std::string> start_error;
    std::optional<std::string> reclaim_error;  // another launcher took the claim meanwhile
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"the installer starts", true, std::nullopt, std::nullopt, {"release", "start"}},
      {"the installer cannot start",
       true,
       "cannot start: no memory",
       std::nullopt,
       {"release", "start", "reclaim"}},
      {"another launcher took the claim",
       true,
       "cannot start: no memory",
       "taken",
       {"release", "start", "reclaim"}},
      {"the package fails its checks", false, std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offer("0.5.0", publish("pkg.run", "#!/bin/sh\n"));
    if (!c.genuine)
      site.serve("/download/pkg.run", {200, "#!/bin/sh\nrm -rf ~\n", "application/octet-stream"});
    const auto claim = std::make_shared<testing::ClaimDouble>();
    claim->reclaim_error = c.reclaim_error;
    update::UpdaterOptions with = options();
    with.start_installer =
        handing_over(claim, [claim, start = recorder.starter(c.start_error)](
                                const std::string& program, const std::vector<std::string>& args,
                                const platform::FileLock& lock) {
          claim->record("start");
          return start(program, args, lock);
        });
    const CommandResult result = install(with);
    EXPECT_EQ(claim->steps(), c.steps);
    if (c.start_error) {
      EXPECT_EQ(result.error(), "installer: " + *c.start_error) << "the player reads why the install failed";
    }
  }
}

// The whole hand-over as the launcher does it: the real installer start and the real end of the
// process, in a child process that must end with status 0 while its installer runs on.
TEST_F(InstallUpdate, HandsOverToTheInstallerAndEndsWithStatusZero) {
  // The child must share this test's website and files: fork it rather than run the test anew.
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string record = packages.file("installer-record");
  // A descriptor the launcher holds open without close-on-exec; the installer must not get it.
  // Above 3, where the installer finds its lock, and below 10, where sh keeps descriptors of its own.
  const int held = fcntl(STDERR_FILENO, F_DUPFD, 4);
  ASSERT_GE(held, 4);
  ASSERT_LT(held, 10);
  const std::string installer =
      "#!/bin/sh\n"
      "{\n"
      "  printf 'program=%s\\n' \"$0\"\n"
      "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
      "  set -- $(cat /proc/$$/stat)\n"  // pid (comm) state ppid pgrp session …
      "  [ \"$6\" = \"$$\" ] && echo session=own\n"
      "  [ -e /proc/$$/fd/" +
      std::to_string(held) +
      " ] && echo descriptor=inherited\n"
      // The attempt directory's lock, handed on as descriptor 3.
      "  echo \"lock=$(readlink /proc/$$/fd/3)\"\n"
      "  echo \"marker=$ZORV_UPDATE_TEST_MARKER\"\n"
      "} > '" +
      record + ".tmp' && mv '" + record + ".tmp' '" + record + "'\n";
  offer("0.5.0", publish("pkg.run", installer));
  update::UpdaterOptions real = options();
  real.start_installer =
      configured_updater_options(testing::test_system(), std::make_shared<update::Attempts>(), nullptr)
          .start_installer;
  setenv("ZORV_UPDATE_TEST_MARKER", "kept", 1);

  InstallTurns turns;
  EXPECT_EXIT(std::_Exit(std::get<ProgramEnds>(install_update_with(real, turns)).status),
              ::testing::ExitedWithCode(0), "");
  close(held);
  unsetenv("ZORV_UPDATE_TEST_MARKER");

  const auto recorded = testing::wait_for_file(record);
  ASSERT_TRUE(recorded) << "the installer did not run";
  const std::filesystem::path program = recorded->substr(8, recorded->find('\n') - 8);
  EXPECT_EQ(program.parent_path().parent_path(), attempts.path());
  EXPECT_EQ(recorded->substr(recorded->find('\n') + 1),
            "arg=--nox11\narg=--\narg=--passive\nsession=own\nlock=" +
                (program.parent_path() / update::ATTEMPT_LOCK_FILE).string() + "\nmarker=kept\n");
}

TEST_F(InstallUpdate, StartsOneInstallerHoweverManyCallsComeAtOnce) {
  offer("0.5.0", publish("pkg.run", "#!/bin/sh\n"));
  std::promise<void> starting;
  std::promise<void> release;
  const std::shared_future<void> let_start = release.get_future().share();
  update::UpdaterOptions with = options();
  // The first installer is held at its start while the other calls come in.
  with.start_installer = [&, start = with.start_installer](const std::string& program,
                                                           const std::vector<std::string>& args,
                                                           const platform::FileLock& lock) {
    starting.set_value();
    let_start.wait();
    return start(program, args, lock);
  };
  InstallTurns turns;
  std::vector<std::future<CommandOutcome>> first;
  first.push_back(std::async(std::launch::async, [&] { return install_update_with(with, turns); }));
  starting.get_future().wait();
  constexpr int OTHER_INSTALLS = 9;
  std::vector<std::future<CommandOutcome>> others;
  others.reserve(OTHER_INSTALLS);
  for (int i = 0; i < OTHER_INSTALLS; ++i) {
    others.push_back(std::async(std::launch::async, [&] { return install_update_with(with, turns); }));
  }
  for (auto& other : others) {
    const CommandResult refused = std::get<CommandResult>(other.get());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "an update is already being installed");
  }
  release.set_value();
  EXPECT_EQ(std::get<ProgramEnds>(first[0].get()).status, 0);
  // Once an installer has taken over, no call starts another.
  const CommandResult after = std::get<CommandResult>(install_update_with(options(), turns));
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), "an update is already being installed");
  EXPECT_EQ(recorder.started().size(), 1u);
}

}  // namespace
}  // namespace zorv
