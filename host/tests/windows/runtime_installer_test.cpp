// Installing the WebView2 Runtime step by step, against a stand-in bootstrapper served over
// loopback: downloaded and run per user with "/silent /install" when its signature passes, never
// run when it does not (an unsigned program, under the real check), Microsoft's own file passing
// the real check, and each failing step named.
#include "platform/windows/runtime_installer.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "loopback_site.hpp"
#include "platform/backend.hpp"
#include "platform/windows/microsoft_signature.hpp"
#include "scratch_dir.hpp"
#include "trusted_roots.hpp"
#include "utf8_path.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;
using platform::windows::install_webview2_runtime;
using platform::windows::RuntimeInstallation;
using platform::windows::verify_microsoft_signature;

std::string read_text(const std::filesystem::path& path) {
  const std::vector<BYTE> bytes = testing::read_bytes(path);
  return {bytes.begin(), bytes.end()};
}

// Serves /bootstrapper.exe with the bytes given, and answers 404 for anything else.
class BootstrapperSite {
 public:
  explicit BootstrapperSite(std::string program) : program_(std::move(program)) {
    site_.server().Get("/bootstrapper.exe", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(program_, "application/octet-stream");
    });
    site_.start();
  }

  std::string url(const std::string& path) const { return site_.url(path); }

 private:
  std::string program_;
  testing::LoopbackSite site_;  // last: it stops serving before the program goes
};

Result<> trust_anything(const std::filesystem::path&) {
  return {};
}

class RuntimeInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"ZORV_STAND_IN_RECORD", record.c_str());
    SetEnvironmentVariableW(L"ZORV_STAND_IN_STATUS", nullptr);
  }
  void TearDown() override { SetEnvironmentVariableW(L"ZORV_STAND_IN_RECORD", nullptr); }

  Result<> install(const std::string& url, bool https_only, RuntimeInstallation::Verify verify,
                   const platform::windows::PlayerTexts& texts = platform::windows::ENGLISH_TEXTS) {
    return install_webview2_runtime(*http, {url, https_only, std::move(verify), &texts});
  }

  // The arguments the stand-in was run with, or nothing when it never ran.
  std::optional<std::wstring> ran_with() const {
    if (!std::filesystem::exists(record)) return std::nullopt;
    const std::string bytes = read_text(record);
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  }

  const testing::ScratchDir scratch;
  const std::filesystem::path record = utf8_path(scratch.file("ran-with"));
  const std::shared_ptr<platform::HttpClient> http = platform::backend::make_http_client();
  const BootstrapperSite site{read_text(ZORV_STAND_IN_BOOTSTRAPPER)};
};

TEST_F(RuntimeInstaller, RunsTheDownloadedBootstrapperPerUserAndSilently) {
  const Result<> installed = install(site.url("/bootstrapper.exe"), false, trust_anything);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(ran_with(), std::optional<std::wstring>{L"/silent /install"});
}

TEST_F(RuntimeInstaller, NeverRunsWhatMicrosoftDidNotSign) {
  const Result<> installed = install(site.url("/bootstrapper.exe"), false, verify_microsoft_signature);
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with("the installer is not Microsoft's: its signature is not valid"))
      << installed.error();
  EXPECT_EQ(ran_with(), std::nullopt);
}

TEST_F(RuntimeInstaller, NamesTheStepThatFailed) {
  SetEnvironmentVariableW(L"ZORV_STAND_IN_STATUS", L"3");
  const struct {
    const char* name;
    std::string url;
    bool https_only;
    std::string reason;
    const platform::windows::PlayerTexts* texts = &platform::windows::ENGLISH_TEXTS;
  } cases[] = {
      {"not on the server", site.url("/missing.exe"), false,
       "the download failed: the server answered with status 404"},
      {"plain http where https is required", site.url("/bootstrapper.exe"), true,
       "the download failed: not an https address"},
      {"the installer reports a failure", site.url("/bootstrapper.exe"), false,
       "the installer failed: it ended with code 3"},
      // The step in the player's words, what went wrong as the system says it.
      {"not on the server, in Mongolian", site.url("/missing.exe"), false,
       "татаж авч чадсангүй: the server answered with status 404", &platform::windows::MONGOLIAN_TEXTS},
      {"the installer reports a failure, in Mongolian", site.url("/bootstrapper.exe"), false,
       "суулгагч ажиллаж чадсангүй: it ended with code 3", &platform::windows::MONGOLIAN_TEXTS},
  };
  for (const auto& c : cases) {
    const Result<> installed = install(c.url, c.https_only, trust_anything, *c.texts);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error(), c.reason) << c.name;
  }
}

// Microsoft's own file passes the real check and reaches the last step, where a library cannot
// run as a program.
TEST_F(RuntimeInstaller, RunsWhatMicrosoftSigned) {
  const BootstrapperSite microsoft{read_text(ZORV_WEBVIEW2_LOADER)};
  const testing::TrustedRoots roots({std::filesystem::path(ZORV_SIGNATURE_SAMPLES) / "microsoft-root.cer"});
  ASSERT_TRUE(verify_microsoft_signature(ZORV_WEBVIEW2_LOADER)) << "Microsoft's root is trusted here";
  const Result<> installed = install(microsoft.url("/bootstrapper.exe"), false, verify_microsoft_signature);
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with("the installer failed: it could not be started"))
      << installed.error();
}

}  // namespace
}  // namespace zorv
