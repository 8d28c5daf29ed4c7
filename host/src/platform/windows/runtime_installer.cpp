#include "platform/windows/runtime_installer.hpp"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <string>
#include <system_error>

#include "http/launcher_request.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::windows {
namespace {

using std::chrono::seconds;

// The bootstrapper is about 2 MB; it downloads the runtime itself.
constexpr std::uint64_t MAX_BOOTSTRAPPER_BYTES = std::uint64_t{16} * 1024 * 1024;
constexpr seconds DOWNLOAD_TIMEOUT{5 * 60};
// The runtime's own installation can take minutes on a slow connection.
constexpr DWORD INSTALLER_WAIT_MS = 20 * 60 * 1000;

// A folder of its own under the user's temporary folder, gone with the object.
class DownloadFolder {
 public:
  DownloadFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    path_ = std::filesystem::path(temp) / (L"zorv-webview2-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                           std::to_wstring(GetTickCount64()));
    std::error_code ignored;
    std::filesystem::create_directories(path_, ignored);
  }
  ~DownloadFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  DownloadFolder(const DownloadFolder&) = delete;
  DownloadFolder& operator=(const DownloadFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

Result<> download(HttpClient& http, const RuntimeInstallation& installation,
                  const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return failure("cannot write " + to_utf8(file.wstring()));
  const HttpRequest request = http::launcher_request(installation.bootstrapper_url, installation.https_only,
                                                     DOWNLOAD_TIMEOUT, MAX_BOOTSTRAPPER_BYTES);
  const Result<int> status = http.get(request, [&](std::string_view piece) {
    return static_cast<bool>(out.write(piece.data(), static_cast<std::streamsize>(piece.size())));
  });
  if (!status) return failure(status.error());
  if (*status < 200 || *status > 299)
    return failure("the server answered with status " + std::to_string(*status));
  out.close();
  if (!out) return failure("cannot write " + to_utf8(file.wstring()));
  return {};
}

// Started as the launcher runs, never elevated, and waited for.
Result<> run(const std::filesystem::path& program) {
  std::wstring command_line = L"\"" + program.wstring() + L"\" /silent /install";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      program.parent_path().c_str(), &startup, &process))
    return failure("it could not be started: " + last_error_text());
  CloseHandle(process.hThread);
  const DWORD waited = WaitForSingleObject(process.hProcess, INSTALLER_WAIT_MS);
  DWORD code = 0;
  const bool ended = waited == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  if (!ended) return failure("it did not finish");
  if (code != 0) return failure("it ended with code " + std::to_string(code));
  return {};
}

}  // namespace

Result<> install_webview2_runtime(HttpClient& http, const RuntimeInstallation& installation) {
  const DownloadFolder folder;
  const std::filesystem::path bootstrapper = folder.path() / L"MicrosoftEdgeWebview2Setup.exe";
  const PlayerTexts& texts = *installation.texts;
  const auto step_failed = [](const char* step, const std::string& why) {
    return failure(std::string{step} + ": " + why);
  };
  if (Result<> got = download(http, installation, bootstrapper); !got)
    return step_failed(texts.runtime_download_failed, got.error());
  if (Result<> signed_by = installation.verify(bootstrapper); !signed_by)
    return step_failed(texts.runtime_not_microsofts, signed_by.error());
  if (Result<> ran = run(bootstrapper); !ran) return step_failed(texts.runtime_installer_failed, ran.error());
  return {};
}

}  // namespace zorv::platform::windows
