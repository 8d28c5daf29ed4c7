// What the Windows backend does on its own that the portable tests cannot see: the command
// line of a started program, the private directory's access list, random bytes, the URL
// opener's errors and thread names. Run under Wine.
#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.hpp"
#include "platform/windows/desktop_user_start.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows/url_opener.hpp"
#include "test_system.hpp"

namespace zorv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

const System& system() {
  return testing::test_system();
}

// A fresh directory of the test's own under the temporary folder, removed at the end.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    Result<std::string> made = system().files->make_private_dir(system().files->temp_root(), "zorv-test-");
    EXPECT_TRUE(made) << made.error();
    path_ = made.value_or("");
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(fs::path{windows::to_utf16(path_)}, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

std::optional<std::string> wait_for_file(const std::string& path) {
  const fs::path wide{windows::to_utf16(path)};
  for (const auto give_up = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < give_up;) {
    if (std::ifstream in{wide, std::ios::binary}) {
      return std::string{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    }
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

std::vector<std::string> split_at_nul(const std::string& content) {
  std::vector<std::string> items;
  for (std::size_t start = 0; start < content.size();) {
    const std::size_t end = content.find('\0', start);
    if (end == std::string::npos) break;
    items.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// A helper program built beside this test program.
std::string helper_program(const std::wstring& name) {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return windows::to_utf8(path.substr(0, path.find_last_of(L"\\/") + 1) + name);
}

// The helper program that writes its arguments to a file.
std::string argv_writer() {
  return helper_program(L"argv_writer.exe");
}

TEST(StartDetached, TheProgramReadsBackEveryArgumentAsGiven) {
  const ScratchDirectory scratch;
  const std::string output = scratch.file("argv");
  const std::vector<std::string> args = {
      "plain",
      "two words",
      "",
      "tab\there",
      "quote\"inside",
      "\"quoted\"",
      "trailing backslash\\",
      "trailing\\",
      "two trailing with space\\\\ \\\\",
      "back\\slashes\\\\inside",
      "backslash before quote\\\"",
      "\\\\server\\share\\",
      "/S",
      "ünïcödé 日本",
  };
  std::vector<std::string> given = {output};
  given.insert(given.end(), args.begin(), args.end());
  const Result<> started = system().processes->start_detached(argv_writer(), given, nullptr);
  ASSERT_TRUE(started) << started.error();
  const std::optional<std::string> written = wait_for_file(output);
  ASSERT_TRUE(written) << "the program wrote nothing";
  EXPECT_EQ(split_at_nul(*written), args);
}

TEST(StartDetached, AMissingProgramFailsWithTheSystemsReason) {
  const ScratchDirectory scratch;
  const std::string missing = scratch.file("missing.exe");
  const Result<> started = system().processes->start_detached(missing, {}, nullptr);
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("cannot start " + missing + ": ")) << started.error();
  EXPECT_GT(started.error().size(), ("cannot start " + missing + ": ").size());
}

// A lock handed to a started program is held for as long as that program runs, after the
// launcher has let go of it; a program started without one holds none.
TEST(StartDetached, AHandedOnLockIsHeldWhileTheProgramRuns) {
  const ScratchDirectory scratch;
  const std::string running = scratch.file("running");
  std::ofstream{fs::path{windows::to_utf16(running)}} << "running";
  const std::string program = helper_program(L"runs_while_present.exe");
  const auto holder = [&](const std::string& lock_file) { return system().files->lock_holder(lock_file); };
  // Starts the program, handing it the lock of `lock_file` or not, then lets go of the lock.
  const auto start_and_let_go = [&](const std::string& lock_file, bool hand_on) {
    Result<std::unique_ptr<FileLock>> lock = system().files->create_locked_file(lock_file);
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_EQ(holder(lock_file), LockHolder::running_process);
    const Result<> started =
        system().processes->start_detached(program, {running}, hand_on ? lock->get() : nullptr);
    ASSERT_TRUE(started) << started.error();
  };

  const std::string kept = scratch.file("kept.lock");
  EXPECT_EQ(holder(kept), LockHolder::no_lock_file);
  start_and_let_go(kept, false);
  EXPECT_EQ(holder(kept), LockHolder::nobody) << "a program was handed a lock it was not given";
  const std::string handed = scratch.file("handed.lock");
  start_and_let_go(handed, true);
  EXPECT_EQ(holder(handed), LockHolder::running_process) << "the started program does not hold the lock";

  fs::remove(fs::path{windows::to_utf16(running)});
  for (const auto give_up = std::chrono::steady_clock::now() + 20s;
       holder(handed) != LockHolder::nobody && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(holder(handed), LockHolder::nobody) << "the lock outlived the program";
}

// The start an administrator's process hands to the desktop's shell: the program runs with the
// arguments given. (Under Wine the shell, like every program, has administrator rights itself.)
TEST(DesktopUserStart, TheDesktopsShellStartsTheProgramWithItsArguments) {
  const ScratchDirectory scratch;
  const std::string output = scratch.file("argv");
  const Result<> started = windows::start_as_desktop_user(
      windows::to_utf16(argv_writer()), L"\"" + windows::to_utf16(output) + L"\" plain \"two words\"");
  ASSERT_TRUE(started) << started.error();
  const std::optional<std::string> written = wait_for_file(output);
  ASSERT_TRUE(written) << "the program wrote nothing";
  EXPECT_EQ(split_at_nul(*written), (std::vector<std::string>{"plain", "two words"}));
}

// The owner and access list of `path` as SDDL text.
std::string owner_and_access(const std::string& path) {
  constexpr SECURITY_INFORMATION WHAT = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(windows::to_utf16(path).c_str(), SE_FILE_OBJECT, WHAT, nullptr, nullptr, nullptr,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return "(unreadable)";
  }
  wchar_t* text = nullptr;
  const bool converted =
      ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, WHAT, &text, nullptr);
  LocalFree(descriptor);
  if (!converted) return "(unreadable)";
  std::string sddl = windows::to_utf8(text);
  LocalFree(text);
  return sddl;
}

std::string current_user_sid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::byte> user(size);
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
  CloseHandle(token);
  wchar_t* text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &text));
  std::string sid = windows::to_utf8(text);
  LocalFree(text);
  return sid;
}

bool under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(PrivateDirectory, OnlyTheCurrentUserIsLetInAndOwnsIt) {
  const ScratchDirectory parent;
  Result<std::string> made = system().files->make_private_dir(parent.path(), "zorv-launcher-update-");
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(fs::path{windows::to_utf16(*made)}.filename().string().starts_with("zorv-launcher-update-"));
  EXPECT_TRUE(fs::is_directory(fs::path{windows::to_utf16(*made)}));

  const std::string user = current_user_sid();
  if (under_wine()) {
    // Wine keeps no access list of its own: it turns the one given into the Unix mode and shows
    // that mode back, here 0700 as the owner and SYSTEM. Any access for others would show as
    // more entries (a directory made without a list shows Everyone too).
    EXPECT_EQ(owner_and_access(*made), "O:" + user + "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + user + ")");
  } else {
    // Full control for the user alone, protected from what the parent hands down.
    EXPECT_EQ(owner_and_access(*made), "O:" + user + "D:P(A;OICI;FA;;;" + user + ")");
  }
}

TEST(PrivateDirectory, EachCallMakesANewDirectory) {
  const ScratchDirectory parent;
  std::vector<std::string> made;
  for (int i = 0; i < 20; ++i) {
    Result<std::string> path = system().files->make_private_dir(parent.path(), "same-");
    ASSERT_TRUE(path) << path.error();
    made.push_back(*path);
  }
  std::ranges::sort(made);
  EXPECT_EQ(std::ranges::unique(made).begin(), made.end());
}

TEST(PrivateDirectory, MissingParentFailsWithTheSystemsReason) {
  const ScratchDirectory parent;
  const std::string missing = parent.file("missing");
  Result<std::string> made = system().files->make_private_dir(missing, "x-");
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().starts_with("cannot create a private directory in " + missing + ": "))
      << made.error();
}

TEST(OwnDirectory, OnlyARealDirectoryOfTheUserCounts) {
  const ScratchDirectory scratch;
  const std::string file = scratch.file("file");
  std::ofstream{fs::path{windows::to_utf16(file)}} << "x";
  EXPECT_TRUE(system().files->is_own_directory(scratch.path()));
  EXPECT_FALSE(system().files->is_own_directory(file));
  EXPECT_FALSE(system().files->is_own_directory(scratch.file("missing")));
}

TEST(MakeExecutable, NeedsAnExistingFile) {
  const ScratchDirectory scratch;
  const std::string file = scratch.file("package.exe");
  std::ofstream{fs::path{windows::to_utf16(file)}} << "x";
  EXPECT_TRUE(system().files->make_executable(file));
  const Result<> missing = system().files->make_executable(scratch.file("missing.exe"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot make ")) << missing.error();
  EXPECT_FALSE(system().files->make_executable(scratch.path()));
}

TEST(RandomSource, FillsEveryByte) {
  // A megabyte, in which no run of 4 KiB may keep the pattern it held before.
  constexpr std::size_t SIZE = 1 << 20;
  constexpr std::size_t BLOCK = 4096;
  std::vector<std::uint8_t> bytes(SIZE, 0xAB);
  ASSERT_TRUE(system().random->fill(bytes));
  for (std::size_t at = 0; at < SIZE; at += BLOCK) {
    const auto block = std::span{bytes}.subspan(at, BLOCK);
    EXPECT_FALSE(std::ranges::all_of(block, [](std::uint8_t b) { return b == 0xAB; })) << "block at " << at;
  }
  std::vector<std::uint8_t> again(64);
  std::vector<std::uint8_t> other(64);
  ASSERT_TRUE(system().random->fill(again));
  ASSERT_TRUE(system().random->fill(other));
  EXPECT_NE(again, other);
  EXPECT_TRUE(system().random->fill(std::span<std::uint8_t>{}));
}

TEST(UrlOpener, RefusesWhatCannotBeOpenedWithTheReason) {
  const Result<> empty = system().url_opener->open_url("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "cannot open an empty URL");
  const Result<> cut = system().url_opener->open_url("https://example.invalid/\0cut"s);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "cannot open a URL with a NUL character");

  // No program is registered for the scheme: the system's reason follows the URL. The shell is
  // told to keep its dialog about it to itself, which would wait for a person here.
  const std::string unknown = "zorv-no-such-scheme-here:anything";
  const Result<> unregistered = windows::make_shell_url_opener([](SHELLEXECUTEINFOW* request) {
                                  request->fMask |= SEE_MASK_FLAG_NO_UI;
                                  return ShellExecuteExW(request);
                                })->open_url(unknown);
  ASSERT_FALSE(unregistered);
  EXPECT_TRUE(unregistered.error().starts_with("cannot open " + unknown + ": ")) << unregistered.error();
  EXPECT_GT(unregistered.error().size(), ("cannot open " + unknown + ": ").size()) << unregistered.error();
}

TEST(ThreadName, IsTheGivenNameInUtf16) {
  using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto get_description = reinterpret_cast<GetThreadDescriptionFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  ASSERT_NE(get_description, nullptr) << "this system keeps no thread names";
  std::wstring name;
  std::thread{[&] {
    system().processes->name_current_thread("zorv-ptt ü");
    wchar_t* description = nullptr;
    if (SUCCEEDED(get_description(GetCurrentThread(), &description))) {
      name = description;
      LocalFree(description);
    }
  }}.join();
  EXPECT_EQ(name, L"zorv-ptt ü");
}

}  // namespace
}  // namespace zorv::platform
