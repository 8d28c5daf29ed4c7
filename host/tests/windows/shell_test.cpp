// The Windows shell with its real Win32 window and the core's bridge, against doubles of the
// WebView2 runtime: the window, the page served from memory, the bridge's messages, navigation,
// start failures and creation tried again, the recovery of failed processes, the settings and
// permissions of a developer and a release build, and the end of the program.
#include "platform/windows/shell.hpp"

#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "assets.hpp"
#include "bridge/bridge.hpp"
#include "config.hpp"
#include "page_files.hpp"
#include "platform/single_instance.hpp"
#include "platform/windows/main_window.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows/web_permissions.hpp"
#include "scratch_dir.hpp"
#include "webview2_doubles.hpp"

namespace zorv {
namespace {

using platform::windows::BuildKind;
using platform::windows::to_utf16;
using platform::windows::to_utf8;
using platform::windows::WebViewPolicy;
using testing::FakeRuntime;
using testing::read_file;

const std::wstring ORIGIN = L"https://zorv.localhost";
const std::wstring PAGE = ORIGIN + L"/index.html";

// The player's side of the launcher's questions: each question is recorded, and `on_ask` plays
// the player (and the world) while it is open, returning the button pressed.
class QuestionDouble final : public platform::windows::QuestionDialog {
 public:
  std::optional<std::size_t> ask(HWND owner, const platform::windows::Question& question) override {
    asked.push_back(question);
    owners.push_back(owner);
    withdrawn = false;
    const std::optional<std::size_t> pressed = on_ask ? on_ask() : std::nullopt;
    if (withdrawn) return std::nullopt;
    return pressed;
  }
  void withdraw() override { withdrawn = true; }

  std::function<std::optional<std::size_t>()> on_ask;
  std::vector<platform::windows::Question> asked;
  std::vector<HWND> owners;
  bool withdrawn = false;
};

// This build's web view, tried again at once when its creation fails.
const WebViewPolicy QUICK_RETRIES{.retry_period = std::chrono::milliseconds(1), .creation_attempts = 5};

// Runs the window's messages until `done` holds, for at most five seconds.
template <typename Condition>
bool pump_until(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(1);
  }
  return true;
}

// Runs the window's messages that are waiting now.
void drain_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

class WindowsShell : public ::testing::Test {
 protected:
  // Runs the shell on the real page; `scenario` runs on the window's thread once the page is
  // opened, then the window is closed as the player closes it.
  Result<int> run(const std::function<void(HWND)>& scenario) {
    const platform::WindowContent content{
        .window = config::MAIN_WINDOW,
        .start_page = std::string{config::START_PAGE},
        .icons = {},
        .resolver = page_resolver(PAGE_ASSETS, config::content_security_policy()),
    };
    shell = platform::windows::make_shell(
        {runtime.create_function(), [this](const std::string& text) { shown.push_back(text); }, questions,
         install_runtime},
        web_view_policy);
    bridge = std::make_shared<Bridge>(shell);
    return bridge->run(
        content,
        [this](const std::string& name, const nlohmann::json& args, Reply reply) {
          return command(name, args, std::move(reply));
        },
        [this, scenario]() -> Result<> {
          ++setups;
          window_thread = std::this_thread::get_id();
          const HWND window = runtime.environment->parent;
          scenario(window);
          PostMessageW(window, WM_CLOSE, 0, 0);
          return {};
        });
  }

  bool command(const std::string& name, const nlohmann::json& args, Reply reply) {
    if (name == "echo") {
      reply(OutJson(args));
    } else if (name == "fail") {
      reply(failure("it went wrong"));
    } else if (name == "later") {
      held = std::move(reply);
    } else if (name == "from_worker") {
      worker = std::thread([reply = std::move(reply)] { reply(OutJson("done")); });
    } else {
      return false;
    }
    return true;
  }

  // The page's call `text` (numbered `id`) from the top document: its reply, or null when none
  // comes.
  nlohmann::json call(std::uint64_t id, const std::string& text) {
    const std::size_t before = runtime.view->posted.size();
    runtime.view->post_from_page(PAGE, to_utf16(std::to_string(id) + " " + text));
    if (!pump_until([&] { return runtime.view->posted.size() > before; })) return nullptr;
    return nlohmann::json::parse(to_utf8(runtime.view->posted.back()));
  }

  void TearDown() override {
    if (worker.joinable()) worker.join();
  }

  FakeRuntime runtime;
  std::shared_ptr<QuestionDouble> questions = std::make_shared<QuestionDouble>();
  // Installs the missing runtime; none: the player is only told.
  std::function<Result<>()> install_runtime;
  WebViewPolicy web_view_policy = QUICK_RETRIES;
  std::vector<std::string> shown;
  std::shared_ptr<platform::Shell> shell;
  std::shared_ptr<Bridge> bridge;
  int setups = 0;
  std::thread::id window_thread;
  Reply held;
  std::thread worker;
};

int scaled(int pixels, HWND window) {
  return MulDiv(pixels, static_cast<int>(GetDpiForWindow(window)), 96);
}

TEST_F(WindowsShell, OpensTheWindowWithItsWebViewOnTheLauncherPage) {
  const Result<int> status = run([&](HWND window) {
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_EQ(std::wstring{title}, L"ZORV HOLD");
    // 1100 × 700 inside, unless the work area is smaller (Wine's screen is 1024 × 768).
    const UINT dpi = GetDpiForWindow(window);
    const SIZE wanted = platform::windows::outer_size(1100, 700, dpi);
    const SIZE frame = platform::windows::outer_size(0, 0, dpi);
    RECT work_area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work_area, 0);
    RECT inner{};
    GetClientRect(window, &inner);
    EXPECT_EQ(inner.right, std::min(wanted.cx, work_area.right - work_area.left) - frame.cx);
    EXPECT_EQ(inner.bottom, std::min(wanted.cy, work_area.bottom - work_area.top) - frame.cy);
    EXPECT_EQ(inner.bottom, scaled(700, window)) << "fits on Wine's screen";

    RECT outer{};
    GetWindowRect(window, &outer);
    EXPECT_NEAR(outer.left + outer.right, work_area.left + work_area.right, 1) << "centred across";
    EXPECT_NEAR(outer.top + outer.bottom, work_area.top + work_area.bottom, 1) << "centred down";
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_THICKFRAME) << "resizable";
    EXPECT_TRUE(style & WS_MAXIMIZEBOX);

    // The icon is the program's icon group at the system's icon size.
    const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
    const auto program_icon =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon, program_icon);

    // The web view fills the window, and follows it.
    EXPECT_EQ(runtime.environment->parent, window);
    ASSERT_TRUE(runtime.controller->bounds);
    EXPECT_EQ(runtime.controller->bounds->right, inner.right);
    EXPECT_EQ(runtime.controller->bounds->bottom, inner.bottom);
    EXPECT_TRUE(runtime.controller->visible);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left - 40, outer.bottom - outer.top - 30,
                 SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(runtime.controller->bounds->right, inner.right - 40);
    EXPECT_EQ(runtime.controller->bounds->bottom, inner.bottom - 30);

    // Never smaller than its minimum, whatever it is asked.
    SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(window, &inner);
    EXPECT_EQ(inner.right, scaled(900, window));
    EXPECT_EQ(inner.bottom, scaled(600, window));
  });
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);

  const auto& view = *runtime.view.get();
  EXPECT_EQ(view.navigations, std::vector<std::wstring>{PAGE});
  EXPECT_TRUE(view.script_before_navigation);
  ASSERT_EQ(view.scripts.size(), 1u);
  EXPECT_NE(view.scripts[0].find(L"window.chrome.webview"), std::wstring::npos);
  EXPECT_NE(view.scripts[0].find(L"'zorvHost'"), std::wstring::npos);
  EXPECT_EQ(view.filters, std::vector<std::wstring>{ORIGIN + L"/*"});

  auto& settings = runtime.view->settings();
  EXPECT_EQ(settings.scripts, true);
  EXPECT_EQ(settings.zoom, false);
  EXPECT_EQ(settings.dev_tools, !build::RELEASE);

  PWSTR local = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
  EXPECT_EQ(runtime.user_data_folder, std::wstring{local} + L"\\mn.zorvhold.launcher");
  // No white flash: the web view and the window show the page's background until it paints;
  // the keyboard is the page's.
  ASSERT_TRUE(runtime.controller->background);
  const COREWEBVIEW2_COLOR colour = *runtime.controller->background;
  EXPECT_EQ(std::tuple(colour.A, colour.R, colour.G, colour.B), std::tuple(255, 0x07, 0x0C, 0x09));
  EXPECT_FALSE(runtime.controller->focus_moves.empty());
  // Joining voice makes the firewall ask nothing: WebRTC keeps local addresses as they are.
  EXPECT_EQ(runtime.browser_arguments,
            std::optional<std::wstring>{L"--disable-features=WebRtcHideLocalIpsWithMdns"});
  CoTaskMemFree(local);
}

TEST_F(WindowsShell, ServesThePageFromMemoryUnderItsOrigin) {
  const std::string policy = config::content_security_policy();
  const Result<int> status = run([&](HWND) {
    const auto index = runtime.view->request(PAGE);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_EQ(index->headers, L"Content-Type: text/html\r\nContent-Security-Policy: " + to_utf16(policy));
    EXPECT_EQ(index->body, read_file(ZORV_UI_DIR "/index.html"));

    struct Case {
      std::wstring path;
      std::wstring content_type;
      std::string body;
    };
    // Every page file beside the document, by its type; a query names the same file.
    const std::pair<std::string_view, std::wstring> types[] = {{".js", L"text/javascript"},
                                                               {".css", L"text/css"},
                                                               {".png", L"image/png"},
                                                               {".jpg", L"image/jpeg"},
                                                               {".json", L"application/json"}};
    std::vector<Case> cases = {
        {L"/style.css?v=2", L"text/css", read_file(ZORV_UI_DIR "/style.css")},
        {L"/vendor/livekit-client.umd.js", L"text/javascript", read_file(ZORV_LIVEKIT_KIT)},
    };
    for (const std::string_view file : PAGE_FILES) {
      if (file == "/index.html") continue;
      const auto type = std::ranges::find_if(types, [&](const auto& t) { return file.ends_with(t.first); });
      ASSERT_NE(type, std::end(types)) << file;
      cases.push_back({to_utf16(file), type->second, read_file(ZORV_UI_DIR + std::string(file))});
    }
    for (const Case& c : cases) {
      const auto served = runtime.view->request(ORIGIN + c.path);
      ASSERT_TRUE(served) << to_utf8(c.path);
      EXPECT_EQ(served->status, 200) << to_utf8(c.path);
      EXPECT_EQ(served->headers, L"Content-Type: " + c.content_type) << to_utf8(c.path);
      EXPECT_TRUE(served->body == c.body) << to_utf8(c.path) << ": the bytes differ";
    }

    // Paths that are no file get the page itself, as everywhere the launcher serves it.
    const auto other_path = runtime.view->request(ORIGIN + L"/nothing/here");
    ASSERT_TRUE(other_path);
    EXPECT_EQ(other_path->body, index->body);

    for (const std::wstring foreign : {L"https://zorv.localhost.example.com/index.html",
                                       L"https://example.com/", L"http://zorv.localhost/"}) {
      EXPECT_FALSE(runtime.view->request(foreign)) << to_utf8(foreign);
    }
  });
  ASSERT_TRUE(status) << status.error();
}

// The bridge's own rules are the core's (bridge_test.cpp); here its messages cross WebView2.
TEST_F(WindowsShell, CarriesEachCallAndItsReplyAsWebMessages) {
  struct Case {
    std::string text;
    nlohmann::json reply;
  };
  const Case cases[] = {
      {R"({"name":"echo","args":{"a":[1,"ü"]}})", {{"reply", 1}, {"ok", true}, {"value", {{"a", {1, "ü"}}}}}},
      {R"({"name":"fail","args":{}})", {{"reply", 2}, {"ok", false}, {"failure", "it went wrong"}}},
      {R"({"name":"from_worker"})", {{"reply", 3}, {"ok", true}, {"value", "done"}}},
  };
  const Result<int> status = run([&](HWND) {
    std::uint64_t id = 0;
    for (const Case& c : cases) {
      EXPECT_EQ(call(++id, c.text), c.reply) << c.text;
    }
    for (std::size_t i = 0; i < runtime.view->posted_on.size(); ++i) {
      EXPECT_EQ(runtime.view->posted_on[i], window_thread) << "reply " << i + 1;
    }
  });
  ASSERT_TRUE(status) << status.error();
}

TEST_F(WindowsShell, IgnoresMessagesThatComeFromElsewhere) {
  const Result<int> status = run([&](HWND) {
    const std::pair<std::wstring, std::wstring> ignored[] = {
        {L"https://example.com/", LR"(1 {"name":"echo"})"},
        {L"https://zorv.localhost.example.com/index.html", LR"(2 {"name":"echo"})"},
        {L"about:blank", LR"(3 {"name":"echo"})"},
    };
    for (const auto& [source, text] : ignored) runtime.view->post_from_page(source, text);
    // A call that is answered shows that the ones before it have been dealt with.
    EXPECT_EQ(call(9, R"({"name":"echo"})"),
              (nlohmann::json{{"reply", 9}, {"ok", true}, {"value", nlohmann::json::object()}}));
    EXPECT_EQ(runtime.view->posted.size(), 1u);
  });
  ASSERT_TRUE(status) << status.error();
}

TEST_F(WindowsShell, DropsTheReplyOfADocumentThatHasGone) {
  const Result<int> status = run([&](HWND) {
    runtime.view->post_from_page(PAGE, LR"(1 {"name":"later"})");
    ASSERT_TRUE(held);
    EXPECT_FALSE(runtime.view->navigate_to(PAGE)) << "a reload is allowed";
    held(OutJson("late"));
    // The new document's own call is answered; the old one's reply never arrives.
    EXPECT_EQ(call(1, R"({"name":"echo"})"),
              (nlohmann::json{{"reply", 1}, {"ok", true}, {"value", nlohmann::json::object()}}));
    EXPECT_EQ(runtime.view->posted.size(), 1u);
  });
  ASSERT_TRUE(status) << status.error();
}

TEST_F(WindowsShell, DeliversEventsFromAnyThreadOnTheWindowsThread) {
  const Result<int> status = run([&](HWND) {
    std::thread([this] { bridge->emit("ptt", OutJson{{"down", true}}); }).join();
    ASSERT_TRUE(pump_until([&] { return !runtime.view->posted.empty(); }));
    EXPECT_EQ(nlohmann::json::parse(to_utf8(runtime.view->posted[0])),
              (nlohmann::json{{"event", "ptt"}, {"payload", {{"down", true}}}}));
    EXPECT_EQ(runtime.view->posted_on[0], window_thread);
  });
  ASSERT_TRUE(status) << status.error();
}

TEST_F(WindowsShell, StaysOnThePageAndOpensNoWindows) {
  const Result<int> status = run([&](HWND) {
    for (const std::wstring away : {L"https://example.com/", L"https://zorv.localhost.example.com/",
                                    L"http://localhost:3262/launcher/link", L"file:///C:/Windows/"}) {
      EXPECT_TRUE(runtime.view->navigate_to(away)) << to_utf8(away);
    }
    EXPECT_FALSE(runtime.view->navigate_to(ORIGIN + L"/index.html?view=shop"));
    EXPECT_TRUE(runtime.view->open_window(L"https://example.com/"));
  });
  ASSERT_TRUE(status) << status.error();
}

TEST_F(WindowsShell, EndsOnceTheWindowClosesAndDropsLaterEvents) {
  HWND opened = nullptr;
  const Result<int> status = run([&](HWND window) { opened = window; });
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(runtime.controller->closed);
  EXPECT_FALSE(IsWindow(opened));
  bridge->emit("ptt", OutJson{{"down", false}});
  EXPECT_TRUE(runtime.view->posted.empty());
}

TEST_F(WindowsShell, EndsWithTheStatusThePageAsksFor) {
  const Result<int> status = run([&](HWND) { bridge->end(3); });
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 3);
}

// The real launcher program started while this shell holds the session: it finds the window by
// its class, asks it to come to the front and ends with 0, before it would reach the runtime
// (which Wine lacks: it would stop on a message box). The minimised window is restored.
TEST_F(WindowsShell, ASecondStartBringsTheMinimisedWindowBackAndEnds) {
  const Result<int> status = run([&](HWND window) {
    const platform::InstanceStart claimed = platform::claim_single_instance(config::APP_ID);
    ASSERT_TRUE(claimed.claim);
    ASSERT_FALSE(claimed.another_runs);
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));

    std::wstring command = L"\"" + to_utf16(ZORV_LAUNCHER) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION second{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &second));
    // This window's messages run while the second start asks and ends.
    const bool ended = pump_until([&] { return WaitForSingleObject(second.hProcess, 0) == WAIT_OBJECT_0; });
    if (!ended) TerminateProcess(second.hProcess, 99);
    DWORD second_status = ~0u;
    GetExitCodeProcess(second.hProcess, &second_status);
    CloseHandle(second.hThread);
    CloseHandle(second.hProcess);
    ASSERT_TRUE(ended) << "the second start did not end";
    EXPECT_EQ(second_status, 0u);
    EXPECT_TRUE(pump_until([&] { return !IsIconic(window); })) << "the window was not restored";
    EXPECT_TRUE(IsWindowVisible(window));
  });
  ASSERT_TRUE(status) << status.error();
}

// What a start on a runtime came to.
struct Start {
  Result<int> status;
  std::vector<std::string> told;
  bool opened = false;
};

// Starts the launcher on `runtime` with no commands; a page that opens ends the program.
Start start(FakeRuntime& runtime, const WebViewPolicy& policy = QUICK_RETRIES) {
  Start start;
  const auto shell = platform::windows::make_shell(
      {runtime.create_function(), [&](const std::string& text) { start.told.push_back(text); }, nullptr,
       nullptr},
      policy);
  const auto bridge = std::make_shared<Bridge>(shell);
  const platform::WindowContent content{.window = config::MAIN_WINDOW,
                                        .start_page = std::string{config::START_PAGE},
                                        .icons = {},
                                        .resolver = {}};
  start.status = bridge->run(content, {}, [&]() -> Result<> {
    start.opened = true;
    bridge->end(0);
    return {};
  });
  return start;
}

// A way for creation to fail: the failure, and whether the shell hears it when it asks for an
// environment (`at_once`), through the environment's handler, or for the controller.
struct Refusal {
  HRESULT result;
  enum { at_once, through_handler, for_controller } where;
};

void refuse(FakeRuntime& runtime, const Refusal& refusal) {
  runtime.refusal = refusal.result;
  runtime.refuse_at_once = refusal.where == Refusal::at_once;
  runtime.refuse_controller = refusal.where == Refusal::for_controller;
}

const std::string RUNTIME_START_FAILED = "Failed to setup app: the WebView2 Runtime could not be started: ";
const std::string WEB_VIEW_FAILED = "Failed to setup app: the web view could not be created: ";

// The runtime missing is final: the player is told at once, after one attempt.
TEST_F(WindowsShell, TellsThePlayerWhenTheRuntimeIsMissing) {
  const std::string missing =
      std::string{"Failed to setup app: "} + platform::windows::ENGLISH_TEXTS.runtime_missing;
  const Refusal cases[] = {
      {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), Refusal::at_once},
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), Refusal::at_once},
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), Refusal::through_handler},
  };
  for (const Refusal& c : cases) {
    FakeRuntime refusing;
    refuse(refusing, c);
    const Start started = start(refusing);
    ASSERT_FALSE(started.status);
    EXPECT_EQ(started.status.error(), missing);
    EXPECT_EQ(started.told, std::vector<std::string>{started.status.error()});
    EXPECT_FALSE(started.opened);
    EXPECT_EQ(refusing.attempts, 1) << "the missing runtime is not waited for";
  }
}

// ---- No runtime: the player may have it installed ----

using platform::windows::Question;

const std::string RUNTIME_QUESTION = "ZORV HOLD needs the Microsoft Edge WebView2 Runtime. Install it now?";
const std::vector<std::string> INSTALL_OR_CLOSE{"Install", "Close"};

class MissingRuntime : public WindowsShell {
 protected:
  void SetUp() override {
    runtime.refusal = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // The player presses the buttons in `pressed`, one per offer; the installation's progress
    // stays until the shell withdraws it.
    questions->on_ask = [this]() -> std::optional<std::size_t> {
      if (questions->asked.back().progress) {
        EXPECT_TRUE(pump_until([&] { return questions->withdrawn; })) << "the progress closes when done";
        return std::nullopt;
      }
      const std::size_t offer = offers().size() - 1;
      return offer < pressed.size() ? pressed[offer] : 1;
    };
  }

  std::vector<Question> offers() const {
    std::vector<Question> found;
    for (const Question& question : questions->asked)
      if (!question.progress) found.push_back(question);
    return found;
  }

  std::vector<std::size_t> pressed;
  int installs = 0;
};

TEST_F(MissingRuntime, IsInstalledWhenThePlayerAgreesAndThePageOpens) {
  runtime.refusals = 1;
  pressed = {0};
  std::thread::id installed_on;
  install_runtime = [&]() -> Result<> {
    ++installs;
    installed_on = std::this_thread::get_id();
    return {};
  };
  const Result<int> status = run([](HWND) {});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
  ASSERT_EQ(questions->asked.size(), 2u);
  EXPECT_EQ(questions->asked[0].text, RUNTIME_QUESTION);
  EXPECT_EQ(questions->asked[0].buttons, INSTALL_OR_CLOSE);
  EXPECT_TRUE(questions->asked[1].progress);
  EXPECT_EQ(questions->asked[1].text, "Installing the Microsoft Edge WebView2 Runtime…");
  EXPECT_EQ(installs, 1);
  EXPECT_NE(installed_on, window_thread) << "the window's thread keeps answering";
  EXPECT_EQ(runtime.attempts, 2) << "the web view made again";
  EXPECT_EQ(runtime.view->navigations, std::vector<std::wstring>{PAGE});
  EXPECT_TRUE(shown.empty());
}

TEST_F(MissingRuntime, SaysWhichStepFailedAndEndsQuietlyWhenThePlayerCloses) {
  struct Case {
    const char* name;
    Result<> installation;
    std::string said;
  };
  const Case cases[] = {
      {"a step failed", failure("the download failed: timed out"),
       "The installation did not succeed: the download failed: timed out. " + RUNTIME_QUESTION},
      {"still no runtime",
       {},
       "The installation did not succeed: the runtime is still missing after the installation. " +
           RUNTIME_QUESTION},
  };
  for (const Case& c : cases) {
    FakeRuntime fresh;
    std::swap(runtime, fresh);
    runtime.refusal = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    questions->asked.clear();
    installs = 0;
    pressed = {0, 1};
    install_runtime = [&]() -> Result<> {
      ++installs;
      return c.installation;
    };
    const Result<int> status = run([](HWND) { ADD_FAILURE() << "opened without a runtime"; });
    ASSERT_TRUE(status) << c.name << ": " << status.error();
    EXPECT_EQ(*status, 1) << c.name;
    const std::vector<Question> asked = offers();
    ASSERT_EQ(asked.size(), 2u) << c.name;
    EXPECT_EQ(asked[0].text, RUNTIME_QUESTION) << c.name;
    EXPECT_EQ(asked[1].text, c.said) << c.name;
    EXPECT_EQ(asked[1].buttons, INSTALL_OR_CLOSE) << c.name;
    EXPECT_EQ(installs, 1) << c.name;
    EXPECT_TRUE(shown.empty()) << c.name << ": the player chose to close, and is not told more";
  }
}

TEST_F(MissingRuntime, IsOfferedToAMongolianPlayerInMongolian) {
  web_view_policy.language = Language::mongolian;
  pressed = {0, 1};
  install_runtime = []() -> Result<> { return failure("татаж авч чадсангүй: timed out"); };
  const Result<int> status = run([](HWND) { ADD_FAILURE() << "opened without a runtime"; });
  ASSERT_TRUE(status) << status.error();
  const std::string question = "ZORV HOLD-д Microsoft Edge WebView2 Runtime хэрэгтэй. Одоо суулгах уу?";
  const std::vector<std::string> install_or_close{"Суулгах", "Хаах"};
  ASSERT_EQ(questions->asked.size(), 3u);
  EXPECT_EQ(questions->asked[0].text, question);
  EXPECT_EQ(questions->asked[0].buttons, install_or_close);
  EXPECT_EQ(questions->asked[1].text, "Microsoft Edge WebView2 Runtime-ийг суулгаж байна…");
  EXPECT_EQ(questions->asked[2].text,
            "Суулгалт амжилтгүй боллоо: татаж авч чадсангүй: timed out. " + question);
  EXPECT_EQ(questions->asked[2].buttons, install_or_close);
}

TEST_F(MissingRuntime, EndsAtOnceWhenThePlayerCloses) {
  pressed = {1};
  install_runtime = [&]() -> Result<> {
    ++installs;
    return {};
  };
  const Result<int> status = run([](HWND) {});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(questions->asked.size(), 1u);
  EXPECT_EQ(installs, 0);
  EXPECT_EQ(runtime.attempts, 1);
  EXPECT_EQ(setups, 0);
}

// A new version started on the profile right after the old one ended meets failures that pass,
// as while the old one's browser process still ends (ERROR_INVALID_STATE).
TEST_F(WindowsShell, OpensThePageOnceCreationStopsFailing) {
  const Refusal cases[] = {
      {HRESULT_FROM_WIN32(ERROR_INVALID_STATE), Refusal::at_once},
      {HRESULT_FROM_WIN32(ERROR_INVALID_STATE), Refusal::through_handler},
      {HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), Refusal::through_handler},
      {E_ABORT, Refusal::for_controller},
  };
  for (const Refusal& c : cases) {
    FakeRuntime refusing;
    refuse(refusing, c);
    refusing.refusals = 3;
    const Start started = start(refusing);
    ASSERT_TRUE(started.status) << started.status.error();
    EXPECT_EQ(*started.status, 0);
    EXPECT_TRUE(started.opened);
    EXPECT_TRUE(started.told.empty());
    EXPECT_EQ(refusing.attempts, 4) << "each attempt from a new environment";
    EXPECT_EQ(refusing.controllers_created(), 1);
    EXPECT_EQ(refusing.view->navigations, std::vector<std::wstring>{PAGE});
  }
}

TEST_F(WindowsShell, EndsWhenCreationKeepsFailingOrCannotSucceed) {
  struct Case {
    Refusal refusal;
    std::string text;
    int attempts;
  };
  const Case cases[] = {
      // Tried again up to the bound.
      {{HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), Refusal::at_once},
       RUNTIME_START_FAILED,
       QUICK_RETRIES.creation_attempts},
      {{E_FAIL, Refusal::through_handler}, RUNTIME_START_FAILED, QUICK_RETRIES.creation_attempts},
      {{E_ABORT, Refusal::for_controller}, WEB_VIEW_FAILED, QUICK_RETRIES.creation_attempts},
      {{HRESULT_FROM_WIN32(ERROR_INVALID_STATE), Refusal::for_controller},
       WEB_VIEW_FAILED,
       QUICK_RETRIES.creation_attempts},
  };
  for (const Case& c : cases) {
    FakeRuntime refusing;
    refuse(refusing, c.refusal);
    const Start started = start(refusing);
    ASSERT_FALSE(started.status);
    EXPECT_TRUE(started.status.error().starts_with(c.text)) << started.status.error();
    EXPECT_GT(started.status.error().size(), c.text.size()) << "names the failure";
    EXPECT_EQ(started.told, std::vector<std::string>{started.status.error()});
    EXPECT_FALSE(started.opened);
    EXPECT_EQ(refusing.attempts, c.attempts) << started.status.error();
    EXPECT_EQ(refusing.controllers_created(), 0);
  }
}

// Failures that no waiting mends end the program at once, in the player's words, the raw code
// only as a detail.
TEST_F(WindowsShell, ExplainsFailuresThatNeverHealAtOnce) {
  struct Case {
    HRESULT result;
    std::string words;
    const char* code;
  };
  const Case cases[] = {
      {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "the disk is full, and ZORV HOLD cannot keep its data.",
       "0x80070070"},
      {HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED),
       "the Microsoft Edge WebView2 Runtime on this computer is damaged or being removed.", "0x8007064E"},
      {HRESULT_FROM_WIN32(ERROR_FILE_EXISTS),
       "ZORV HOLD cannot make its data folder %LOCALAPPDATA%\\mn.zorvhold.launcher, because a file of that "
       "name "
       "is in the way.",
       "0x80070050"},
      {E_ACCESSDENIED, "ZORV HOLD may not use its data folder %LOCALAPPDATA%\\mn.zorvhold.launcher.",
       "0x80070005"},
  };
  for (const Case& c : cases) {
    for (const auto where : {Refusal::at_once, Refusal::through_handler, Refusal::for_controller}) {
      FakeRuntime refusing;
      refuse(refusing, {c.result, where});
      const Start started = start(refusing);
      ASSERT_FALSE(started.status) << c.code;
      const std::string& text = started.status.error();
      EXPECT_TRUE(text.starts_with("Failed to setup app: " + c.words)) << text;
      EXPECT_TRUE(text.ends_with(std::string{"("} + c.code + ").")) << text;
      EXPECT_NE(text.find(" Details: "), std::string::npos) << text;
      EXPECT_EQ(started.told, std::vector<std::string>{text});
      EXPECT_EQ(refusing.attempts, 1) << text << ": not waited for";
    }
  }
}

// A Mongolian player reads why the launcher stops in Mongolian, the raw code still as a detail.
TEST_F(WindowsShell, TellsAMongolianPlayerWhyItStopsInMongolian) {
  struct Case {
    HRESULT result;
    std::string begins;
    std::string ends;
  };
  const Case cases[] = {
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
       "ZORV HOLD эхэлж чадсангүй: ZORV HOLD-д Microsoft Edge WebView2 Runtime хэрэгтэй боловч энэ "
       "компьютерт суулгаагүй байна.",
       "ZORV HOLD-г дахин эхлүүлнэ үү."},
      {HRESULT_FROM_WIN32(ERROR_DISK_FULL),
       "ZORV HOLD эхэлж чадсангүй: диск дүүрсэн тул ZORV HOLD өгөгдлөө хадгалж чадахгүй байна.",
       "(0x80070070)."},
  };
  WebViewPolicy mongolian = QUICK_RETRIES;
  mongolian.language = Language::mongolian;
  for (const Case& c : cases) {
    FakeRuntime refusing;
    refuse(refusing, {c.result, Refusal::at_once});
    const Start started = start(refusing, mongolian);
    ASSERT_FALSE(started.status);
    ASSERT_EQ(started.told.size(), 1u);
    const std::string& told = started.told[0];
    EXPECT_TRUE(told.starts_with(c.begins)) << told;
    EXPECT_TRUE(told.ends_with(c.ends)) << told;
    EXPECT_TRUE(started.status.error().starts_with("Failed to setup app: ")) << "what the program ends with";
  }
}

// ---- A web view whose process failed ----

struct ProcessFailureCase {
  const char* name;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  int reloads;
};

class ProcessFailure : public WindowsShell, public ::testing::WithParamInterface<ProcessFailureCase> {};

TEST_P(ProcessFailure, ReloadsThePageWhoseProcessFailedAndLeavesTheOthersToTheRuntime) {
  const Result<int> status = run([&](HWND) {
    runtime.view->fail_process(GetParam().kind);
    // An answered call shows that what the failure set going has been done.
    EXPECT_EQ(call(1, R"({"name":"echo"})"),
              (nlohmann::json{{"reply", 1}, {"ok", true}, {"value", nlohmann::json::object()}}));
    EXPECT_EQ(runtime.view->reloads, GetParam().reloads);
  });
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(runtime.attempts, 1) << "the same web view";
  EXPECT_EQ(runtime.view->navigations, std::vector<std::wstring>{PAGE});
  EXPECT_TRUE(shown.empty());
}

const ProcessFailureCase PROCESS_FAILURES[] = {
    {"PageProcessEnded", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1},
    {"PageStoppedAnswering", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, 0},
    {"GpuProcessEnded", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, 0},
    {"UtilityProcessEnded", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, 0},
    {"FrameProcessEnded", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, 0},
};
INSTANTIATE_TEST_SUITE_P(WindowsShell, ProcessFailure, ::testing::ValuesIn(PROCESS_FAILURES),
                         [](const auto& failure) { return std::string{failure.param.name}; });

TEST_F(WindowsShell, MakesTheWebViewAgainWhenItsBrowserProcessEnds) {
  const Result<int> status = run([&](HWND window) {
    const auto first_view = runtime.view;
    const auto first_controller = runtime.controller;
    first_view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    ASSERT_TRUE(
        pump_until([&] { return runtime.environments.size() == 2 && !runtime.view->navigations.empty(); }));
    EXPECT_TRUE(first_controller->closed);
    EXPECT_EQ(runtime.attempts, 2);
    EXPECT_EQ(runtime.controllers_created(), 2);

    // The new web view as the first: in the window, set up, the bridge before the page.
    const auto& view = *runtime.view.get();
    EXPECT_EQ(runtime.environment->parent, window);
    EXPECT_TRUE(runtime.controller->visible);
    EXPECT_TRUE(runtime.controller->bounds);
    EXPECT_EQ(runtime.view->settings().scripts, true);
    EXPECT_EQ(view.navigations, std::vector<std::wstring>{PAGE});
    EXPECT_TRUE(view.script_before_navigation);
    EXPECT_EQ(view.scripts.size(), 1u);
    EXPECT_TRUE(runtime.view->request(PAGE)) << "serves the page";
    EXPECT_EQ(call(1, R"({"name":"echo"})"),
              (nlohmann::json{{"reply", 1}, {"ok", true}, {"value", nlohmann::json::object()}}));

    // A late event of the old web view changes nothing.
    first_view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    EXPECT_EQ(call(2, R"({"name":"echo"})"),
              (nlohmann::json{{"reply", 2}, {"ok", true}, {"value", nlohmann::json::object()}}));
    EXPECT_EQ(runtime.attempts, 2);
  });
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(setups, 1) << "the core's setup runs once";
  EXPECT_TRUE(runtime.controller->closed);
}

TEST_F(WindowsShell, EndsTheProgramWhenTheWebViewFailsTooOften) {
  const Result<int> status = run([&](HWND) {
    int reloads = 0;
    for (int recovered = 0; recovered < RecoveryBudget::RECOVERIES; ++recovered) {
      runtime.view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
      ASSERT_TRUE(pump_until([&] { return runtime.view->reloads > reloads; }));
      reloads = runtime.view->reloads;
    }
    // The fourth within the minute.
    runtime.view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    ASSERT_TRUE(pump_until([&] { return runtime.controller->closed; }));
  });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Failed to setup app: the web view failed too often: the browser process ended");
  EXPECT_EQ(shown, std::vector<std::string>{status.error()});
  EXPECT_EQ(runtime.view->reloads, 3);
  EXPECT_EQ(runtime.attempts, 1) << "no new web view";
}

// The window's own brush is the page's background: a resize shows no white either.
TEST_F(WindowsShell, PaintsTheWindowInThePagesBackground) {
  const Result<int> status = run([&](HWND window) {
    LOGBRUSH brush{};
    ASSERT_TRUE(GetObjectW(reinterpret_cast<HBRUSH>(GetClassLongPtrW(window, GCLP_HBRBACKGROUND)),
                           sizeof brush, &brush));
    EXPECT_EQ(brush.lbColor, RGB(0x07, 0x0C, 0x09));
  });
  ASSERT_TRUE(status) << status.error();
}

// The runtime keeps Alt+F4 from the window while the focus is in the web view.
TEST_F(WindowsShell, AltF4InTheWebViewClosesTheLauncher) {
  bool closed_by_key = false;
  const Result<int> status = run([&](HWND) {
    EXPECT_FALSE(runtime.controller->press_key(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F4)) << "F4 alone";
    EXPECT_FALSE(runtime.controller->press_key(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, 'X')) << "Alt+X";
    drain_messages();
    EXPECT_FALSE(runtime.controller->closed);
    EXPECT_TRUE(runtime.controller->press_key(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F4));
    closed_by_key = pump_until([&] { return runtime.controller->closed; });
  });
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(closed_by_key) << "closed as the player closes it";
}

// ---- A page that does not answer ----

class PageNotAnswering : public WindowsShell {
 protected:
  void SetUp() override { web_view_policy.hang_question_after = std::chrono::milliseconds(20); }

  // The runtime's reports of a busy page, every few milliseconds here, until `done` holds.
  bool report_until(const std::function<bool()>& done) {
    return pump_until([&] {
      if (done()) return true;
      runtime.view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
      return false;
    });
  }

  // An answered call shows that everything the reports set going has been done.
  void expect_the_page_is_served(std::uint64_t id) {
    EXPECT_EQ(call(id, R"({"name":"echo"})"),
              (nlohmann::json{{"reply", id}, {"ok", true}, {"value", nlohmann::json::object()}}));
  }
};

TEST_F(PageNotAnswering, IsOneHangAskedAboutOnceThatClosesWhenThePageAnswers) {
  questions->on_ask = [this]() -> std::optional<std::size_t> {
    // The runtime goes on reporting while the question is up; then the page answers.
    for (int report = 0; report < 5; ++report)
      runtime.view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    drain_messages();
    EXPECT_EQ(runtime.view->executed.size(), 1u) << "one watch for the page's answer however many reports";
    runtime.view->answer_scripts();
    EXPECT_TRUE(questions->withdrawn) << "the question closes itself";
    return std::nullopt;
  };
  const Result<int> status = run([&](HWND window) {
    ASSERT_TRUE(report_until([&] { return !questions->asked.empty(); }));
    EXPECT_EQ(questions->owners, std::vector<HWND>{window});
    const platform::windows::Question& asked = questions->asked.front();
    EXPECT_EQ(asked.text, "The launcher is not responding.");
    EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Wait", "Reload"}));
    expect_the_page_is_served(1);
    EXPECT_EQ(runtime.view->reloads, 0);

    // The crash budget is untouched: the page's process may still end as often as before.
    for (int recovered = 1; recovered <= RecoveryBudget::RECOVERIES; ++recovered) {
      runtime.view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
      ASSERT_TRUE(pump_until([&] { return runtime.view->reloads == recovered; }));
    }
  });
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << "the player closed it";
  EXPECT_EQ(questions->asked.size(), 1u);
  EXPECT_TRUE(shown.empty());
}

TEST_F(PageNotAnswering, FollowsThePlayersAnswer) {
  struct Case {
    const char* name;
    std::vector<std::size_t> answers;  // pressed, question after question
    int reloads;
  };
  const Case cases[] = {
      {"reload", {1}, 1},
      {"wait, then reload when asked again", {0, 1}, 1},
      {"wait twice, then reload", {0, 0, 1}, 1},
  };
  for (const Case& c : cases) {
    FakeRuntime fresh;
    std::swap(runtime, fresh);
    questions = std::make_shared<QuestionDouble>();
    questions->on_ask = [&]() -> std::optional<std::size_t> {
      const std::size_t question = questions->asked.size() - 1;
      return question < c.answers.size() ? c.answers[question] : 0;
    };
    const Result<int> status = run([&](HWND) {
      ASSERT_TRUE(report_until([&] { return runtime.view->reloads > 0; })) << c.name;
      expect_the_page_is_served(1);
    });
    ASSERT_TRUE(status) << c.name << ": " << status.error();
    EXPECT_EQ(questions->asked.size(), c.answers.size()) << c.name;
    EXPECT_EQ(runtime.view->reloads, c.reloads) << c.name;
    EXPECT_TRUE(shown.empty()) << c.name;
  }
}

TEST_F(PageNotAnswering, AsksAMongolianPlayerInMongolian) {
  web_view_policy.language = Language::mongolian;
  questions->on_ask = [] { return std::optional<std::size_t>{1}; };
  const Result<int> status = run([&](HWND) {
    ASSERT_TRUE(report_until([&] { return runtime.view->reloads > 0; }));
    ASSERT_EQ(questions->asked.size(), 1u);
    EXPECT_EQ(questions->asked[0].text, "Лаунчер хариу өгөхгүй байна.");
    EXPECT_EQ(questions->asked[0].buttons, (std::vector<std::string>{"Хүлээх", "Дахин ачаалах"}));
  });
  ASSERT_TRUE(status) << status.error();
}

TEST_F(PageNotAnswering, WaitsWhileTheWindowIsMinimised) {
  questions->on_ask = [] { return std::optional<std::size_t>{0}; };
  const Result<int> status = run([&](HWND window) {
    ShowWindow(window, SW_MINIMIZE);
    runtime.view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    // Many times the question's delay.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    EXPECT_TRUE(report_until([&] { return std::chrono::steady_clock::now() > until; }));
    EXPECT_TRUE(questions->asked.empty()) << "asked while minimised";
    ShowWindow(window, SW_RESTORE);
    EXPECT_TRUE(report_until([&] { return !questions->asked.empty(); }));
  });
  ASSERT_TRUE(status) << status.error();
}

// ---- What a developer build and a release build set up differently ----

class WindowsShellOfBuild : public WindowsShell, public ::testing::WithParamInterface<BuildKind> {
 protected:
  void SetUp() override { web_view_policy.build = GetParam(); }
  bool developer() const { return GetParam() == BuildKind::developer; }
};

TEST_P(WindowsShellOfBuild, SetsUpTheWebViewAsAPageNotABrowser) {
  const Result<int> status = run([](HWND) {});
  ASSERT_TRUE(status) << status.error();
  const auto& settings = runtime.view->settings();
  const std::tuple<const char*, std::optional<bool>, bool> table[] = {
      {"scripts", settings.scripts, true},
      {"zoom keys", settings.zoom, false},
      {"pinch zoom", settings.pinch_zoom, false},
      {"swipe navigation", settings.swipe, false},
      {"developer tools", settings.dev_tools, developer()},
      {"context menus", settings.context_menus, developer()},
      {"browser keys", settings.browser_keys, developer()},
      {"status bar", settings.status_bar, developer()},
  };
  for (const auto& [name, set, wanted] : table) EXPECT_EQ(set, wanted) << name;
}

TEST_P(WindowsShellOfBuild, StartsOnARuntimeWithOnlyTheFirstSettings) {
  runtime.view->settings().newer_interfaces = false;
  const Result<int> status = run([](HWND) {});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(setups, 1);
  const auto& settings = runtime.view->settings();
  EXPECT_EQ(settings.context_menus, developer());
  EXPECT_EQ(settings.status_bar, developer());
  EXPECT_EQ(settings.browser_keys, std::nullopt);
  EXPECT_EQ(settings.pinch_zoom, std::nullopt);
  EXPECT_EQ(settings.swipe, std::nullopt);
}

TEST_P(WindowsShellOfBuild, GrantsItsPageTheMicrophoneAndNothingElse) {
  using platform::windows::PERMISSION_KIND_LOCAL_NETWORK;
  using platform::windows::PERMISSION_KIND_LOOPBACK_NETWORK;
  // A kind that newer runtimes name between this SDK's newest and the network kinds.
  const auto persistent_storage = static_cast<COREWEBVIEW2_PERMISSION_KIND>(13);
  struct Case {
    const char* name;
    COREWEBVIEW2_PERMISSION_KIND kind;
    std::wstring uri;
    bool allowed;
  };
  const Case cases[] = {
      {"microphone for the page", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, PAGE, true},
      {"microphone for the page's origin", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, ORIGIN, true},
      {"microphone for another view", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
       ORIGIN + L"/index.html?view=voice", true},
      {"microphone for another site", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, L"https://example.com/",
       false},
      {"microphone for a look-alike", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
       L"https://zorv.localhost.example.com/", false},
      {"microphone over http", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, L"http://zorv.localhost/", false},
      {"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA, PAGE, false},
      {"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, PAGE, false},
      {"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, PAGE, false},
      {"clipboard read", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, PAGE, false},
      {"other sensors", COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS, PAGE, false},
      {"files", COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE, PAGE, false},
      {"window management", COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT, PAGE, false},
      {"unknown", COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION, PAGE, false},
      {"persistent storage", persistent_storage, PAGE, false},
      {"local network", PERMISSION_KIND_LOCAL_NETWORK, PAGE, developer()},
      {"loopback network", PERMISSION_KIND_LOOPBACK_NETWORK, PAGE, developer()},
      {"local network for another site", PERMISSION_KIND_LOCAL_NETWORK, L"https://example.com/", false},
      {"loopback network for another site", PERMISSION_KIND_LOOPBACK_NETWORK, L"https://example.com/", false},
  };
  const Result<int> status = run([&](HWND) {
    for (const Case& c : cases) {
      for (const bool offers_saves_in_profile : {true, false}) {
        const auto answer = runtime.view->request_permission(c.kind, c.uri, offers_saves_in_profile);
        EXPECT_EQ(answer.state,
                  c.allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY)
            << c.name;
        EXPECT_EQ(answer.saves_in_profile,
                  offers_saves_in_profile ? std::optional<bool>{false} : std::nullopt)
            << c.name;
      }
    }
  });
  ASSERT_TRUE(status) << status.error();
}

INSTANTIATE_TEST_SUITE_P(WindowsShell, WindowsShellOfBuild,
                         ::testing::Values(BuildKind::developer, BuildKind::release), [](const auto& build) {
                           return std::string{build.param == BuildKind::developer ? "Developer" : "Release"};
                         });

}  // namespace
}  // namespace zorv
