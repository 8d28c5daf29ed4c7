#include "scratch_dir.hpp"

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <aclapi.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "test_system.hpp"
#include "utf8_path.hpp"

namespace zorv::testing {

ScratchDir::ScratchDir() {
  platform::Files& files = *test_system().files;
  // Named beyond ASCII, as a player's profile folder often is, so that every test in it shows
  // that paths keep their characters on the way to the file system.
  Result<std::string> made = files.make_private_dir(files.temp_root(), "zorv-тест-");
  if (!made) throw std::runtime_error("cannot create a scratch directory: " + made.error());
  path_ = std::move(*made);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(utf8_path(path_), ignored);
}

std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(utf8_path(path_)))
    names.push_back(utf8_text(entry.path().filename()));
  return names;
}

std::string read_file(const std::string& path) {
  std::ifstream in(utf8_path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, std::string_view content) {
  std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void set_age(const std::string& path, std::chrono::seconds age) {
#ifdef _WIN32
  // The C runtime behind std::filesystem cannot set a directory's times; a handle opened with
  // backup semantics can.
  const HANDLE handle =
      CreateFileW(utf8_path(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // FILETIME counts 100-nanosecond steps.
  const ULONGLONG then = (ULONGLONG{now.dwHighDateTime} << 32 | now.dwLowDateTime) -
                         static_cast<ULONGLONG>(age.count()) * 10'000'000;
  const FILETIME changed{static_cast<DWORD>(then), static_cast<DWORD>(then >> 32)};
  const bool set = SetFileTime(handle, nullptr, nullptr, &changed);
  CloseHandle(handle);
  if (!set) throw std::runtime_error("cannot set the time of " + path);
#else
  std::filesystem::last_write_time(utf8_path(path), std::filesystem::file_time_type::clock::now() - age);
#endif
}

bool link_directory(const std::string& target, const std::string& link) {
#ifdef _WIN32
  const std::wstring name = utf8_path(link).wstring();
  if (!CreateSymbolicLinkW(name.c_str(), utf8_path(target).c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return false;
  }
  // Wine 8 makes a link of the host's, which it shows as a plain directory.
  const DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  std::filesystem::create_directory_symlink(target, link);
  return true;
#endif
}

bool give_away(const std::string& path) {
#ifdef _WIN32
  // To the Administrators group, which an elevated administrator may name as owner.
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size)) return false;
  std::wstring name = utf8_path(path).wstring();
  if (SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, sid, nullptr, nullptr,
                            nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // Wine 8 may accept the owner without keeping it: only the owner read back counts.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                            nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool kept = owner && EqualSid(owner, sid);
  LocalFree(descriptor);
  return kept;
#else
  return chown(path.c_str(), 65534, 65534) == 0;  // to nobody
#endif
}

}  // namespace zorv::testing
