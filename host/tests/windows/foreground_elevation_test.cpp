// Whether push-to-talk can hear the program in the foreground: the elevation of real processes'
// tokens, and the answer for a foreground window, on real tokens and on elevations told to the
// check. Run under Wine.
#include "platform/windows/foreground_elevation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/windows/text.hpp"

namespace zorv::platform::windows {
namespace {

namespace fs = std::filesystem;

// The helper program beside this test program that runs, with a window, while a file is there.
std::wstring window_helper() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"runs_while_present.exe";
}

// The token a started program runs with: this program's own, or the limited one. A program that
// runs as administrator (every program does under Wine) holds its limited twin as its linked
// token; one that does not is limited already.
enum class Token { own, limited };

// A primary token of this user without administrator rights, or none.
HANDLE limited_token() {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &own)) {
    return nullptr;
  }
  HANDLE limited = nullptr;
  if (runs_elevated()) {
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    if (GetTokenInformation(own, TokenLinkedToken, &linked, static_cast<DWORD>(sizeof linked), &size)) {
      DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary,
                       &limited);
      CloseHandle(linked.LinkedToken);
    }
  } else {
    DuplicateTokenEx(own, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &limited);
  }
  CloseHandle(own);
  return limited;
}

// Another program, running until the object ends, with a top-level window of its own.
class OtherProgram {
 public:
  explicit OtherProgram(Token token = Token::own) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    static int count = 0;
    flag_ = fs::path{folder} /
            ("zorv-foreground-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
    std::ofstream{flag_} << "running";
    std::wstring command = L"\"" + window_helper() + L"\" \"" + flag_.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (token == Token::own) {
      started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &startup, &process_);
    } else if (const HANDLE limited = limited_token()) {
      started_ = CreateProcessAsUserW(limited, nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &process_);
      CloseHandle(limited);
    }
  }
  ~OtherProgram() {
    std::error_code ignored;
    fs::remove(flag_, ignored);
    if (!started_) return;
    WaitForSingleObject(process_.hProcess, 10000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  bool started() const { return started_; }
  DWORD pid() const { return process_.dwProcessId; }

  // Its window, once it has made one.
  HWND window() const {
    for (int tries = 0; tries < 200; ++tries) {
      struct Search {
        DWORD pid;
        HWND found;
      } search{pid(), nullptr};
      EnumWindows(
          [](HWND candidate, LPARAM data) -> BOOL {
            auto* wanted = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(candidate, &owner);
            if (owner != wanted->pid) return TRUE;
            wanted->found = candidate;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&search));
      if (search.found) return search.found;
      Sleep(50);
    }
    return nullptr;
  }

 private:
  fs::path flag_;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

// A window of this process.
class OwnWindow {
 public:
  OwnWindow()
      : window_(CreateWindowExW(0, L"STATIC", L"own", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr)) {}
  ~OwnWindow() {
    if (window_) DestroyWindow(window_);
  }
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// An id that names no process (ids are multiples of 4, handed out from the bottom; an ended
// process's id is soon another's).
DWORD unused_process_id() {
  for (DWORD pid = 0x3FFFFFFC; pid > 0; pid -= 4) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return pid;
    CloseHandle(process);
  }
  return 0;
}

// Under Wine every program runs as administrator unless started with the limited token; on
// Windows a test run that is not elevated cannot start an elevated program without a prompt,
// and its own programs are limited.
TEST(ProcessElevation, ReadsTheTokenOfARunningProcessAndNothingOfANonexistentOne) {
  const Elevation own = runs_elevated() ? Elevation::elevated : Elevation::not_elevated;
  EXPECT_EQ(process_elevation(GetCurrentProcessId()), own);
  const OtherProgram same;
  ASSERT_TRUE(same.started());
  EXPECT_EQ(process_elevation(same.pid()), own);
  const OtherProgram limited(Token::limited);
  ASSERT_TRUE(limited.started()) << "the limited token: " << GetLastError();
  EXPECT_EQ(process_elevation(limited.pid()), Elevation::not_elevated);
  EXPECT_EQ(process_elevation(unused_process_id()), Elevation::unreadable);
}

// The elevation the check is told for each process, and the processes it asked about.
struct ToldElevation {
  Elevation answer;
  std::vector<DWORD> asked;
  ForegroundElevation::ElevationOf elevation_of() {
    return [this](DWORD pid) {
      asked.push_back(pid);
      return answer;
    };
  }
};

// Another program hides its keys when elevated or unreadable, unless the launcher is elevated
// itself: then it hears every program and asks nothing.
TEST(ForegroundElevation, AnotherProgramHidesItsKeysWhenElevatedOrUnreadable) {
  const OtherProgram program;
  ASSERT_TRUE(program.started());
  const HWND window = program.window();
  ASSERT_NE(window, nullptr) << "the other program made no window";
  const struct {
    bool self_elevated;
    Elevation elevation;
    bool hides;
  } cases[] = {{false, Elevation::not_elevated, false},
               {false, Elevation::elevated, true},
               {false, Elevation::unreadable, true},
               {true, Elevation::elevated, false}};
  for (const auto& c : cases) {
    ToldElevation told{c.elevation, {}};
    ForegroundElevation check(c.self_elevated, told.elevation_of());
    EXPECT_EQ(check.hides_keys(window), c.hides) << c.self_elevated << " " << static_cast<int>(c.elevation);
    EXPECT_EQ(told.asked, c.self_elevated ? std::vector<DWORD>{} : std::vector<DWORD>{program.pid()});
  }
}

TEST(ForegroundElevation, NoWindowTheLaunchersOwnAndTheDesktopHideNothing) {
  const OwnWindow own;
  ASSERT_NE(own.get(), nullptr);
  ToldElevation told{Elevation::unreadable, {}};
  ForegroundElevation check(false, told.elevation_of());
  EXPECT_FALSE(check.hides_keys(nullptr));
  EXPECT_FALSE(check.hides_keys(own.get()));
  EXPECT_FALSE(check.hides_keys(GetDesktopWindow()));
  if (const HWND shell = GetShellWindow()) {
    EXPECT_FALSE(check.hides_keys(shell));
  }
  EXPECT_TRUE(told.asked.empty());
}

TEST(ForegroundElevation, AsksOncePerForegroundWindow) {
  const OtherProgram program;
  ASSERT_TRUE(program.started());
  const HWND window = program.window();
  ASSERT_NE(window, nullptr);
  const OwnWindow own;
  ToldElevation told{Elevation::elevated, {}};
  ForegroundElevation check(false, told.elevation_of());
  EXPECT_TRUE(check.hides_keys(window));
  EXPECT_TRUE(check.hides_keys(window));
  EXPECT_FALSE(check.hides_keys(own.get()));
  EXPECT_TRUE(check.hides_keys(window));
  EXPECT_EQ(told.asked, (std::vector<DWORD>{program.pid(), program.pid()}));
}

// The real check on real tokens: an elevated program (where this test runs elevated, as under
// Wine) hides its keys from a launcher that is not, a limited one does not, and an elevated
// launcher hears both.
TEST(ForegroundElevation, AnElevatedProgramHidesItsKeysFromALauncherThatIsNot) {
  const OtherProgram same;
  const OtherProgram limited(Token::limited);
  ASSERT_TRUE(same.started());
  ASSERT_TRUE(limited.started());
  const HWND same_window = same.window();
  const HWND limited_window = limited.window();
  ASSERT_NE(same_window, nullptr);
  ASSERT_NE(limited_window, nullptr);
  ForegroundElevation not_elevated(false, process_elevation);
  EXPECT_EQ(not_elevated.hides_keys(same_window), runs_elevated());
  EXPECT_FALSE(not_elevated.hides_keys(limited_window));
  ForegroundElevation elevated(true, process_elevation);
  EXPECT_FALSE(elevated.hides_keys(same_window));
  EXPECT_FALSE(elevated.hides_keys(limited_window));
}

}  // namespace
}  // namespace zorv::platform::windows
