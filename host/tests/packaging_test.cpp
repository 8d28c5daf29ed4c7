// The release packaging as the updater meets it: the makeself installer built by
// packaging/build-installer, started with the updater's passive arguments, and the manifest
// written by packaging/sign-update.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "replies.hpp"
#include "update/update_commands.hpp"
#include "update/updater.hpp"
#include "update_fixture.hpp"

namespace zorv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::run_program;
using testing::write_file;

const fs::path REPOSITORY = ZORV_SOURCE_DIR;
const std::string BUILD_INSTALLER = (REPOSITORY / "packaging/build-installer").string();
const std::string SIGN_UPDATE = (REPOSITORY / "packaging/sign-update").string();

class Packaging : public ::testing::Test {
 protected:
  testing::ScratchDir work;

  // A build directory whose "launcher" is a script that notes its start in $HOME.
  std::string fake_build(const std::string& version, const std::string& marker) {
    std::string dir = work.file("build-" + version);
    fs::create_directories(dir);
    write_file(dir + "/zorv-launcher", "#!/bin/sh\necho " + marker + " > \"$HOME/launcher-started\"\n");
    fs::permissions(dir + "/zorv-launcher",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    write_file(dir + "/CMakeCache.txt", "ZORV_VERSION:STRING=" + version + "\nZORV_RELEASE:BOOL=ON\n");
    return dir;
  }

  std::string build_installer(const std::string& version, const std::string& marker) {
    EXPECT_EQ(run_program({BUILD_INSTALLER, fake_build(version, marker), version, work.file("out")}), 0);
    return work.file("out/zorv-launcher-" + version + "-linux-x86_64.run");
  }

  // Runs the installer as the launcher does, for a user whose home is `home`.
  int run_installer(const std::string& installer, const std::string& home) {
    const update::InstallerCommand command =
        update::installer_command(update::installer_start("makeself", "passive").value(), installer);
    std::vector<std::string> argv{command.program};
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    return run_program(argv, {"HOME=" + home, "XDG_DATA_HOME="});
  }
};

TEST_F(Packaging, InstallerInstallsForTheUserAndStartsTheLauncher) {
  const std::string home = work.file("home");
  fs::create_directories(home);

  ASSERT_EQ(run_installer(build_installer("1.2.3", "first"), home), 0);
  const std::string installed = home + "/.local/lib/zorv-launcher/zorv-launcher";
  EXPECT_EQ(read_file(installed), read_file(work.file("build-1.2.3/zorv-launcher")));
  EXPECT_EQ(fs::status(installed).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::canonical(home + "/.local/bin/zorv-launcher"), fs::canonical(installed));
  std::size_t icons = 0;
  for (const auto& icon : fs::directory_iterator(REPOSITORY / "host/icons")) {
    // zorv-launcher-SIZE.png
    const std::string size = icon.path().stem().string().substr(std::string_view{"zorv-launcher-"}.size());
    EXPECT_EQ(
        read_file(home + "/.local/share/icons/hicolor/" + size + "x" + size + "/apps/zorv-launcher.png"),
        read_file(icon.path().string()))
        << size;
    ++icons;
  }
  EXPECT_EQ(icons, 6u);
  const std::string entry = read_file(home + "/.local/share/applications/mn.zorvhold.launcher.desktop");
  EXPECT_NE(entry.find("\nExec=" + home + "/.local/bin/zorv-launcher\n"), std::string::npos) << entry;
  EXPECT_EQ(testing::wait_for_file(home + "/launcher-started"), "first\n");

  // An update replaces the installed launcher and starts the new one.
  fs::remove(home + "/launcher-started");
  ASSERT_EQ(run_installer(build_installer("1.2.4", "second"), home), 0);
  EXPECT_EQ(read_file(installed), read_file(work.file("build-1.2.4/zorv-launcher")));
  EXPECT_EQ(testing::wait_for_file(home + "/launcher-started"), "second\n");
}

TEST_F(Packaging, UnattendedInstallNeverReplacesANewerVersion) {
  const std::string home = work.file("home");
  fs::create_directories(home);
  const std::string installed = home + "/.local/lib/zorv-launcher/zorv-launcher";
  ASSERT_EQ(run_installer(build_installer("1.2.4", "newer"), home), 0);
  ASSERT_EQ(testing::wait_for_file(home + "/launcher-started"), "newer\n");
  fs::remove(home + "/launcher-started");

  for (const std::string older : {"1.2.3", "1.2.4-rc.1"}) {
    EXPECT_NE(run_installer(build_installer(older, "older"), home), 0) << older;
    EXPECT_EQ(read_file(installed), read_file(work.file("build-1.2.4/zorv-launcher"))) << older;
  }
  EXPECT_FALSE(fs::exists(home + "/launcher-started"));

  // The same version again repairs the installation.
  ASSERT_EQ(run_installer(build_installer("1.2.4", "again"), home), 0);
  EXPECT_EQ(testing::wait_for_file(home + "/launcher-started"), "again\n");
}

TEST_F(Packaging, RefusesABuildOfAnotherVersion) {
  EXPECT_NE(run_program({BUILD_INSTALLER, fake_build("1.2.3", "x"), "1.2.4", work.file("out")}), 0);
  EXPECT_FALSE(fs::exists(work.file("out/zorv-launcher-1.2.4-linux-x86_64.run")));
}

TEST_F(Packaging, InstallerIsTheSameBytesWhateverTheFileSystemItIsPackedOn) {
  // du as on a file system that gives a file more blocks than its bytes fill (one that allocates
  // ahead, or in large units): it counts the blocks that way unless asked for the file's own size.
  const std::string tools = work.file("tools");
  fs::create_directories(tools);
  write_file(tools + "/du",
             "#!/bin/sh\n"
             "case \" $* \" in *' --apparent-size '*) exec /usr/bin/du \"$@\" ;; esac\n"
             "/usr/bin/du \"$@\" | awk '{ $1 = $1 + 64; print }'\n");
  fs::permissions(tools + "/du", fs::perms::owner_all);

  const std::string build = fake_build("1.2.3", "same");
  const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
  ASSERT_EQ(run_program({BUILD_INSTALLER, build, "1.2.3", work.file("plain")}, {epoch}), 0);
  ASSERT_EQ(run_program({BUILD_INSTALLER, build, "1.2.3", work.file("other")},
                        {epoch, "PATH=" + tools + ":" + std::getenv("PATH")}),
            0);
  const std::string name = "/zorv-launcher-1.2.3-linux-x86_64.run";
  const std::string plain = read_file(work.file("plain") + name);
  EXPECT_FALSE(plain.empty());
  EXPECT_TRUE(plain == read_file(work.file("other") + name)) << "the installers differ";
}

TEST_F(Packaging, SignedManifestOffersThePackageToTheUpdater) {
  testing::MinisignKeys keys{work.path()};
  const std::string installer = build_installer("1.2.3", "x");
  testing::WebsiteDouble site;
  const std::string manifest_file = work.file("latest.json");
  ASSERT_EQ(run_program({SIGN_UPDATE, "--package", installer, "--version", "1.2.3", "--url",
                         site.url("/download/zorv-launcher-1.2.3.run"), "--secret-key",
                         work.file("minisign.key"), "--public-key", work.file("minisign.pub"), "--notes",
                         "Quicker start\nand fixes", "--output", manifest_file}),
            0);

  const json manifest = json::parse(read_file(manifest_file));
  EXPECT_EQ(manifest["version"], "1.2.3");
  EXPECT_TRUE(manifest["pub_date"].is_string());
  EXPECT_EQ(manifest["platforms"]["linux-x86_64"], manifest["platforms"]["linux-x86_64-makeself"]);
  const std::string signature = read_file(installer + ".minisig");
  EXPECT_EQ(manifest["platforms"]["linux-x86_64"]["signature"], testing::to_base64(signature));
  // A prehashed signature whose trusted comment names the release.
  EXPECT_NE(
      signature.find("\ntrusted comment: zorv-launcher version=1.2.3 target=linux-x86_64 kind=makeself\n"),
      std::string::npos)
      << signature;
  const std::string signature_line = signature.substr(signature.find('\n') + 1, 4);
  EXPECT_EQ(testing::from_base64(signature_line).substr(0, 2), "ED");

  site.serve(std::string{testing::MANIFEST_PATH}, {200, manifest.dump()});
  site.serve("/download/zorv-launcher-1.2.3.run", {200, read_file(installer), "application/octet-stream"});
  testing::InstallerRecorder recorder;
  update::UpdaterOptions options =
      testing::updater_options(site, keys.pubkey(), work.path(), recorder.starter());
  options.current_version = "1.2.2";
  EXPECT_EQ(check_update_with(options).value(),
            (OutJson{{"version", "1.2.3"}, {"notes", "Quicker start\nand fixes"}}));

  std::vector<int> ended;
  InstallTurns turns;
  const CommandResult result = testing::outcome_of(install_update_with(options, turns), ended);
  EXPECT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(recorder.started().size(), 1u);
  EXPECT_EQ(recorder.started()[0].content, read_file(installer));
  EXPECT_EQ(ended, std::vector<int>{0});
}

TEST_F(Packaging, SignUpdateNamesTheTargetAndKindItIsGiven) {
  testing::MinisignKeys keys{work.path()};
  write_file(work.file("setup.exe"), "MZ installer");
  ASSERT_EQ(
      run_program({SIGN_UPDATE, "--package", work.file("setup.exe"), "--version", "2.0.0", "--url",
                   "https://example.invalid/setup.exe", "--secret-key", work.file("minisign.key"), "--target",
                   "windows-x86_64", "--kind", "nsis", "--output", work.file("latest.json")}),
      0);
  const json manifest = json::parse(read_file(work.file("latest.json")));
  EXPECT_TRUE(manifest["platforms"].contains("windows-x86_64"));
  EXPECT_TRUE(manifest["platforms"].contains("windows-x86_64-nsis"));
  EXPECT_FALSE(manifest["platforms"].contains("linux-x86_64"));
  EXPECT_NE(read_file(work.file("setup.exe.minisig"))
                .find("trusted comment: zorv-launcher version=2.0.0 target=windows-x86_64 kind=nsis\n"),
            std::string::npos);
}

TEST_F(Packaging, SignUpdateRefusesValuesTheLauncherCannotRead) {
  testing::MinisignKeys keys{work.path()};
  write_file(work.file("package.run"), "package");
  struct Case {
    const char* option;
    const char* value;
  };
  for (const Case c : {Case{"--version", "v1.2"}, Case{"--version", "1.2.3 target=windows-x86_64"},
                       Case{"--target", "linux x86_64"}, Case{"--kind", "a=b"}}) {
    std::vector<std::string> argv{SIGN_UPDATE,
                                  "--package",
                                  work.file("package.run"),
                                  "--version",
                                  "1.2.3",
                                  "--url",
                                  "https://example.invalid/p.run",
                                  "--secret-key",
                                  work.file("minisign.key"),
                                  "--output",
                                  work.file("latest.json")};
    argv.emplace_back(c.option);
    argv.emplace_back(c.value);
    EXPECT_NE(run_program(argv), 0) << c.option << " " << c.value;
    EXPECT_FALSE(fs::exists(work.file("latest.json")));
  }
}

}  // namespace
}  // namespace zorv
