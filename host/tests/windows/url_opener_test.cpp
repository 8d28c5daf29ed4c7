// The commands that open a URL (a link, the game, the sign-in page) with the real window, the
// core's bridge and commands, and the Windows URL opener on a double of ShellExecuteExW: the
// shell may keep such a call waiting on a dialog of its own, and the window must go on with its
// messages meanwhile; the page's reply comes once the shell has answered.
#include "platform/windows/url_opener.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>

#include "application.hpp"
#include "bridge/bridge.hpp"
#include "commands.hpp"
#include "config.hpp"
#include "platform/windows/shell.hpp"
#include "platform/windows/text.hpp"
#include "test_system.hpp"
#include "webview2_doubles.hpp"
#include "window_messages.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;
using platform::windows::to_utf16;
using platform::windows::to_utf8;
using testing::pump_until;

const std::wstring PAGE = L"https://zorv.localhost/index.html";

// What the double saw of one call of the shell.
struct ShellCall {
  std::wstring file;
  std::wstring verb;
  ULONG mask = 0;
  std::thread::id thread;
  APTTYPE apartment = APTTYPE_CURRENT;
};

// A shell that holds each call until the test lets it go, then answers `error` (none: success).
// It gives up by itself after half a minute, so that an opener on the window's thread (which
// would hold the window up all that time) fails the test instead of hanging it.
class HeldShell {
 public:
  BOOL execute(SHELLEXECUTEINFOW* request) {
    std::unique_lock lock(mutex_);
    ShellCall call{request->lpFile ? request->lpFile : L"", request->lpVerb ? request->lpVerb : L"",
                   request->fMask, std::this_thread::get_id()};
    APTTYPEQUALIFIER qualifier;
    if (FAILED(CoGetApartmentType(&call.apartment, &qualifier))) call.apartment = APTTYPE_CURRENT;
    calls_.push_back(std::move(call));
    holding_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, 30s, [&] { return released_; });
    holding_ = false;
    released_ = false;
    if (error_ != ERROR_SUCCESS) {
      request->hInstApp = reinterpret_cast<HINSTANCE>(SE_ERR_NOASSOC);
      SetLastError(error_);
      return FALSE;
    }
    request->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
    return TRUE;
  }

  void answer_with(DWORD error) {
    std::lock_guard lock(mutex_);
    error_ = error;
  }
  // Whether a call is being held now.
  bool holding() {
    std::lock_guard lock(mutex_);
    return holding_;
  }
  std::vector<ShellCall> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ShellCall> calls_;
  bool holding_ = false;
  bool released_ = false;
  DWORD error_ = ERROR_SUCCESS;
};

class OpeningCommands : public ::testing::Test {
 protected:
  // Runs the shell with the core's commands on a page that needs no files; `scenario` runs on
  // the window's thread once the window stands, then the window is closed.
  void run(const std::function<void()>& scenario) {
    const platform::WindowContent content{
        .window = config::MAIN_WINDOW,
        .start_page = std::string{config::START_PAGE},
        .icons = {},
        .resolver = [](const std::string&) { return std::nullopt; },
    };
    const Result<int> status = bridge_->run(
        content,
        [this](const std::string& name, const nlohmann::json& args, Reply reply) {
          return dispatch_command(context_, name, args, std::move(reply));
        },
        [this, scenario]() -> Result<> {
          window_thread = std::this_thread::get_id();
          scenario();
          PostMessageW(runtime.environment->parent, WM_CLOSE, 0, 0);
          return {};
        });
    ASSERT_TRUE(status) << status.error();
  }

  // Posts the page's call `text` numbered `id`, as the top document does.
  void post(std::uint64_t id, const std::string& text) {
    runtime.view->post_from_page(PAGE, to_utf16(std::to_string(id) + " " + text));
  }

  // The messages the page has received so far.
  std::size_t received() const { return runtime.view->posted.size(); }
  nlohmann::json last_received() const { return nlohmann::json::parse(to_utf8(runtime.view->posted.back())); }

  // Work handed to the window's thread from another thread, as replies and events are: whether it
  // ran while the window's messages were pumped.
  bool window_work_runs() {
    bool ran = false;
    std::thread([&] { shell_->run_on_window_thread([&] { ran = true; }); }).join();
    return pump_until([&] { return ran; });
  }

  testing::FakeRuntime runtime;
  HeldShell shell_execute;
  std::thread::id window_thread;

 private:
  std::shared_ptr<platform::Shell> shell_ =
      platform::windows::make_shell({runtime.create_function(), [](const std::string&) {}, nullptr, nullptr});
  std::shared_ptr<Bridge> bridge_ = std::make_shared<Bridge>(shell_);
  CommandContext context_ = testing::test_command_context(std::make_shared<Application>(
      bridge_, platform::windows::make_shell_url_opener([this](SHELLEXECUTEINFOW* request) {
        return shell_execute.execute(request);
      }),
      testing::test_system().notifier));
};

TEST_F(OpeningCommands, WindowGoesOnWhileTheShellHoldsTheCallAndTheReplyComesAfter) {
  const std::string site{config::SITE_URL};
  struct Case {
    std::string call;
    std::wstring opened;  // what the shell is asked to open; for the sign-in page, how it begins
  };
  const Case cases[] = {
      {R"({"name":"open_link","args":{"url":")" + site + R"(/rules"}})", to_utf16(site + "/rules")},
      {R"({"name":"play","args":{"address":null}})", L"steam://rungameid/376210"},
      {R"({"name":"begin_login","args":{}})", to_utf16(site + "/launcher/link?port=")},
  };
  run([&] {
    std::uint64_t id = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.call);
      const std::size_t before = received();
      post(++id, c.call);
      ASSERT_TRUE(pump_until([&] { return shell_execute.calls().size() == id; }))
          << "the shell was not called";

      EXPECT_TRUE(window_work_runs());
      EXPECT_TRUE(shell_execute.holding()) << "the window's work waited for the shell";
      EXPECT_EQ(received(), before) << "a reply before the shell has answered";

      shell_execute.release();
      ASSERT_TRUE(pump_until([&] { return received() > before; }));
      EXPECT_EQ(last_received(), (nlohmann::json{{"reply", id}, {"ok", true}, {"value", nullptr}}));
      EXPECT_EQ(runtime.view->posted_on.back(), window_thread);

      const ShellCall call = shell_execute.calls().back();
      EXPECT_TRUE(call.file.starts_with(c.opened)) << to_utf8(call.file);
      EXPECT_EQ(call.verb, L"open");
      EXPECT_NE(call.thread, window_thread);
      EXPECT_EQ(call.apartment, APTTYPE_STA) << "the shell's extensions need a single-threaded apartment";
      EXPECT_NE(call.mask & SEE_MASK_NOASYNC, 0u) << "the calling thread has no message loop";
      EXPECT_EQ(call.mask & SEE_MASK_FLAG_NO_UI, 0u)
          << "the shell's dialogs may show, off the window's thread";
    }
  });
}

TEST_F(OpeningCommands, TheShellsRefusalReachesThePageAsTheFailure) {
  shell_execute.answer_with(ERROR_NO_ASSOCIATION);
  run([&] {
    post(1, R"({"name":"play","args":{"address":null}})");
    ASSERT_TRUE(pump_until([&] { return shell_execute.holding(); }));
    shell_execute.release();
    ASSERT_TRUE(pump_until([&] { return received() > 0; }));
    const nlohmann::json reply = last_received();
    EXPECT_EQ(reply["reply"], 1);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["failure"],
              "cannot open steam://rungameid/376210: " + platform::windows::error_text(ERROR_NO_ASSOCIATION));
  });
}

}  // namespace
}  // namespace zorv
