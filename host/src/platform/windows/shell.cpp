// The desktop shell on Windows: a Win32 window holding a WebView2 web view. The page is served
// from memory under its https origin, and the bridge's messages travel both ways as web
// messages. WebView2 is touched only on the window's thread; other threads reach it through the
// window's queue.
#include "platform/windows/shell.hpp"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "bridge/page_script.hpp"
#include "platform/backend.hpp"
#include "platform/shell_ending.hpp"
#include "platform/system_language.hpp"
#include "platform/windows/bridge_transport.hpp"
#include "platform/windows/com.hpp"
#include "platform/windows/environment_options.hpp"
#include "platform/windows/main_window.hpp"
#include "platform/windows/microsoft_signature.hpp"
#include "platform/windows/page_server.hpp"
#include "platform/windows/runtime_installer.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows/web_permissions.hpp"
#include "platform/windows/web_profile.hpp"
#include "platform/windows/web_view_settings.hpp"

namespace zorv::platform::windows {
namespace {

constexpr UINT RUN_POSTED = WM_APP + 1;
constexpr UINT_PTR QUIT_TIMER = 1;
constexpr UINT_PTR RETRY_TIMER = 2;
constexpr UINT_PTR HANG_TIMER = 3;
// How long the process waits, once the window is gone, for the browser process to exit after
// writing what the page stored; without the runtime's exit event it waits the grace period.
constexpr UINT BROWSER_EXIT_WAIT_MS = 5000;

using EnvironmentCreated = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>;
using ControllerCreated = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>;
using ScriptAdded = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>;
using ResourceRequested =
    Handler<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler>;
using MessageReceived =
    Handler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler>;
using NavigationStarting =
    Handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>;
using NewWindowRequested =
    Handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler>;
using BrowserProcessExited =
    Handler<ICoreWebView2BrowserProcessExitedEventHandler, IID_ICoreWebView2BrowserProcessExitedEventHandler>;
using AcceleratorKeyPressed = Handler<ICoreWebView2AcceleratorKeyPressedEventHandler,
                                      IID_ICoreWebView2AcceleratorKeyPressedEventHandler>;
using ScriptExecuted =
    Handler<ICoreWebView2ExecuteScriptCompletedHandler, IID_ICoreWebView2ExecuteScriptCompletedHandler>;
using ProcessFailed =
    Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>;
using PermissionRequested =
    Handler<ICoreWebView2PermissionRequestedEventHandler, IID_ICoreWebView2PermissionRequestedEventHandler>;

// Work posted from any thread, run on the window's thread. Nothing is posted before the window
// is open or after it has closed.
class WindowQueue {
 public:
  void open(HWND window) {
    std::lock_guard lock(mutex_);
    window_ = window;
  }

  void close() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    window_ = nullptr;
    dropped.swap(work_);
  }

  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (!window_) return;
    work_.push_back(std::move(work));
    if (work_.size() == 1) PostMessageW(window_, RUN_POSTED, 0, 0);
  }

  // On the window's thread, for RUN_POSTED.
  void run_posted() {
    std::deque<std::function<void()>> taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(work_);
    }
    for (auto& work : taken) work();
  }

 private:
  std::mutex mutex_;
  HWND window_ = nullptr;
  std::deque<std::function<void()>> work_;
};

std::string hresult_text(HRESULT result) {
  return error_text(static_cast<DWORD>(result));
}

bool is_runtime_missing(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
}

// What the player reads of a failure of creation that no waiting mends, or nothing for one that
// may pass (the profile still held by an older launcher's browser process as it ends, which
// answers ERROR_INVALID_STATE, among them).
const char* unhealing_failure(HRESULT result, const PlayerTexts& texts) {
  switch (result) {
    case HRESULT_FROM_WIN32(ERROR_DISK_FULL):
      return texts.creation_disk_full;
    case HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED):
      return texts.creation_runtime_damaged;
    case HRESULT_FROM_WIN32(ERROR_FILE_EXISTS):
      return texts.creation_file_in_the_way;
    case E_ACCESSDENIED:
      return texts.creation_access_denied;
    default:
      return nullptr;
  }
}

// The raw code, for whoever helps the player.
std::string failure_details(HRESULT result, const PlayerTexts& texts) {
  char code[16] = {};
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return std::string{" "} + texts.creation_details + hresult_text(result) + " (" + code + ").";
}

class WindowsShell final : public Shell {
 public:
  WindowsShell(WebViewRuntime runtime, WebViewPolicy policy)
      : runtime_(std::move(runtime)),
        policy_(policy),
        texts_(player_texts(policy.language)),
        hang_words_(hang_question(policy.language)),
        hang_(policy.hang_question_after) {}

  Result<int> run(const WindowContent& content, WindowEvents& events) override {
    content_ = &content;
    events_ = &events;
    if (const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(com))
      return failure("COM could not be started: " + hresult_text(com));

    Result<HWND> window = create_main_window(content_->window, &WindowsShell::procedure, this);
    if (!window) return failure(window.error());
    window_ = *window;
    queue_.open(window_);
    ShowWindow(window_, SW_SHOWNORMAL);
    create_web_view();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    tear_down();
    if (failure_) return failure(*failure_);
    return ending_.status();
  }

  void run_on_window_thread(std::function<void()> work) override { queue_.post(std::move(work)); }

  void post(const std::string& message) override {
    if (view_) view_->PostWebMessageAsJson(to_utf16(message).c_str());
  }

  // The window goes at once and the page stops; the process ends once the browser process has
  // written what the page stored.
  void close(int status) override {
    if (!ending_.begin(status)) return;
    if (hang_.asking()) runtime_.questions->withdraw();
    ShowWindow(window_, SW_HIDE);
    auto wait = static_cast<UINT>(STORAGE_WRITE_GRACE.count());
    if (auto environment = environment_.query<ICoreWebView2Environment5>(IID_ICoreWebView2Environment5)) {
      EventRegistrationToken token;
      const auto exited = BrowserProcessExited::make([this](ICoreWebView2Environment*, auto*) {
        PostQuitMessage(ending_.status());
        return S_OK;
      });
      if (SUCCEEDED(environment->add_BrowserProcessExited(exited.get(), &token))) wait = BROWSER_EXIT_WAIT_MS;
    }
    if (controller_) controller_->Close();
    SetTimer(window_, QUIT_TIMER, wait, nullptr);
  }

  // The later start has already let this process take the foreground: Windows has no token.
  void present(const std::string&) override {
    if (ending_.begun() || !window_) return;
    bring_to_front(window_);
  }

  void show_failure(std::string_view reason) override {
    runtime_.show_failure(texts_.setup_failed + std::string{reason});
  }

 private:
  // A failure while the window starts, or while its web view is made again, ends the event
  // loop.
  void fail(std::string reason) {
    if (failure_) return;
    failure_ = std::move(reason);
    PostQuitMessage(1);
  }

  void tear_down() {
    queue_.close();
    drop_web_view();
    if (window_) DestroyWindow(std::exchange(window_, nullptr));
  }

  // The web view's controller is closed, and it goes with its environment.
  void drop_web_view() {
    if (controller_) controller_->Close();
    view_.reset();
    controller_.reset();
    environment_.reset();
  }

  // Creates the web view from a new environment, at start and after its browser process ended.
  void create_web_view() {
    creation_attempts_ = 0;
    attempt_creation();
  }

  // One attempt, from the environment to the page. Runs again on RETRY_TIMER.
  void attempt_creation() {
    if (ending_.begun()) return;
    ++creation_attempts_;
    const std::filesystem::path profile = web_profile_folder();
    const HRESULT started = runtime_.create_environment(
        profile.c_str(), make_environment_options(BROWSER_ARGUMENTS).get(),
        EnvironmentCreated::make([this](HRESULT result, ICoreWebView2Environment* environment) {
          on_environment(result, environment);
          return S_OK;
        }).get());
    if (FAILED(started)) creation_failed(started, runtime_failure(started));
  }

  std::string runtime_failure(HRESULT result) const {
    if (is_runtime_missing(result)) return texts_.runtime_missing;
    return "the WebView2 Runtime could not be started: " + hresult_text(result);
  }

  static std::string controller_failure(HRESULT result) {
    return "the web view could not be created: " + hresult_text(result);
  }

  // An attempt failed with `result`, which the player reads as `reason` if it is the last. The
  // window's thread waits for the next attempt on a timer, never in a sleep.
  void creation_failed(HRESULT result, std::string reason) {
    environment_.reset();
    if (is_runtime_missing(result) && runtime_.install_runtime) {
      // Asked once the runtime's handler has returned.
      queue_.post([this] { offer_runtime(); });
      return;
    }
    if (const char* words = unhealing_failure(result, texts_))
      return fail(words + failure_details(result, texts_));
    if (is_runtime_missing(result) || creation_attempts_ >= policy_.creation_attempts)
      return fail(std::move(reason));
    SetTimer(window_, RETRY_TIMER, static_cast<UINT>(policy_.retry_period.count()), nullptr);
  }

  // ---- No runtime: the player may have it installed ----

  // Offers to install the runtime and, while Microsoft's installer runs on a worker, shows that
  // it does; then makes the web view again. A failed installation says which step failed and
  // offers the same again. Close ends the program.
  void offer_runtime() {
    std::string text =
        runtime_installed_ ? install_failed(texts_.runtime_still_missing) : texts_.runtime_question;
    for (;;) {
      const std::optional<std::size_t> chosen =
          runtime_.questions->ask(window_, {text, {texts_.runtime_install, texts_.runtime_close}});
      if (ending_.begun()) return;
      if (chosen != 0) return end_without_runtime();
      const Result<> installed = install_runtime_now();
      if (ending_.begun()) return;
      if (installed) {
        runtime_installed_ = true;
        return create_web_view();
      }
      text = install_failed(installed.error());
    }
  }

  // The offer again, after the installation that failed for `reason`.
  std::string install_failed(std::string_view reason) const {
    return std::string{texts_.runtime_install_failed} + ": " + std::string{reason} + ". " +
           texts_.runtime_question;
  }

  // The player chose not to install: the program ends, with nothing more to read.
  void end_without_runtime() {
    ending_.begin(1);
    PostQuitMessage(1);
  }

  // The installation on a worker thread, while the progress shows; its outcome comes back
  // through the window's queue, which closes the progress.
  Result<> install_runtime_now() {
    const auto outcome = std::make_shared<std::optional<Result<>>>();
    std::thread worker([this, outcome, install = runtime_.install_runtime] {
      Result<> done = install();
      queue_.post([this, outcome, done = std::move(done)] {
        *outcome = done;
        runtime_.questions->withdraw();
      });
    });
    while (!*outcome && !ending_.begun())
      runtime_.questions->ask(window_, {texts_.runtime_installing, {}, true});
    worker.join();
    if (!*outcome) return failure("the launcher is closing");
    return **outcome;
  }

  void on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (ending_.begun()) return;
    if (FAILED(result) || !environment) {
      const HRESULT failed = FAILED(result) ? result : E_FAIL;
      return creation_failed(failed, runtime_failure(failed));
    }
    environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
    const HRESULT started = environment_->CreateCoreWebView2Controller(
        window_, ControllerCreated::make([this](HRESULT created, ICoreWebView2Controller* controller) {
                   on_controller(created, controller);
                   return S_OK;
                 }).get());
    if (FAILED(started)) creation_failed(started, controller_failure(started));
  }

  void on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (ending_.begun()) return;
    if (FAILED(result) || !controller) {
      const HRESULT failed = FAILED(result) ? result : E_FAIL;
      return creation_failed(failed, controller_failure(failed));
    }
    controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
    if (const HRESULT got = controller_->get_CoreWebView2(view_.put()); FAILED(got) || !view_)
      return fail(controller_failure(FAILED(got) ? got : E_FAIL));
    if (Result<> configured = configure_web_view(); !configured) return fail(configured.error());
    if (Result<> keys = configure_controller(); !keys) return fail(keys.error());
    fit_to_window();
    controller_->put_IsVisible(TRUE);
    // The keyboard is the page's from the start.
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);

    // The bridge must stand before the page's first script: the page is opened once it does.
    const std::wstring script = to_utf16(page_bridge_script(BRIDGE_TRANSPORT));
    const HRESULT adding = view_->AddScriptToExecuteOnDocumentCreated(
        script.c_str(), ScriptAdded::make([this](HRESULT added, LPCWSTR) {
                          on_bridge_added(added);
                          return S_OK;
                        }).get());
    if (FAILED(adding)) fail("the command bridge could not be added: " + hresult_text(adding));
  }

  void on_bridge_added(HRESULT result) {
    if (FAILED(result)) return fail("the command bridge could not be added: " + hresult_text(result));
    if (ending_.begun()) return;
    view_->Navigate(to_utf16(content_->start_page).c_str());
    // A web view made again shows the page again; the core's setup runs once.
    if (!std::exchange(opened_, true)) events_->opened();
  }

  Result<> configure_web_view() {
    if (Result<> set = apply_web_view_settings(view_.get(), policy_.build); !set) return set;

    EventRegistrationToken token;
    const std::wstring filter = page_request_filter();
    const HRESULT results[] = {
        view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
        view_->add_WebResourceRequested(ResourceRequested::make([this](ICoreWebView2*, auto* request) {
                                          return answer_page_request(environment_.get(), request,
                                                                     content_->resolver);
                                        }).get(),
                                        &token),
        view_->add_WebMessageReceived(MessageReceived::make([this](ICoreWebView2*, auto* message) {
                                        on_message(message);
                                        return S_OK;
                                      }).get(),
                                      &token),
        view_->add_NavigationStarting(NavigationStarting::make([this](ICoreWebView2*, auto* navigation) {
                                        on_navigation(navigation);
                                        return S_OK;
                                      }).get(),
                                      &token),
        // New windows open nothing: the page opens links in the player's browser itself.
        view_->add_NewWindowRequested(NewWindowRequested::make([](ICoreWebView2*, auto* request) {
                                        return request->put_Handled(TRUE);
                                      }).get(),
                                      &token),
        view_->add_PermissionRequested(PermissionRequested::make([this](ICoreWebView2*, auto* request) {
                                         return answer_permission_request(request, policy_.build);
                                       }).get(),
                                       &token),
        view_->add_ProcessFailed(
            ProcessFailed::make([this, view = view_.get()](ICoreWebView2*, auto* failure) {
              on_process_failed(view, failure);
              return S_OK;
            }).get(),
            &token),
    };
    for (const HRESULT result : results) {
      if (FAILED(result)) return failure("the web view could not be set up: " + hresult_text(result));
    }
    return {};
  }

  // Until the page paints, the web view shows the page's colour; Alt+F4 with the focus in the
  // web view, which the runtime keeps to itself, closes the window as it does elsewhere.
  Result<> configure_controller() {
    if (auto second = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
      second->put_DefaultBackgroundColor({255, PAGE_RED, PAGE_GREEN, PAGE_BLUE});
    EventRegistrationToken token;
    const HRESULT added = controller_->add_AcceleratorKeyPressed(
        AcceleratorKeyPressed::make([this](ICoreWebView2Controller*, auto* key) {
          COREWEBVIEW2_KEY_EVENT_KIND kind{};
          UINT virtual_key = 0;
          if (SUCCEEDED(key->get_KeyEventKind(&kind)) && SUCCEEDED(key->get_VirtualKey(&virtual_key)) &&
              kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN && virtual_key == VK_F4) {
            key->put_Handled(TRUE);
            PostMessageW(window_, WM_CLOSE, 0, 0);
          }
          return S_OK;
        }).get(),
        &token);
    if (FAILED(added)) return failure("the web view's keys could not be watched: " + hresult_text(added));
    return {};
  }

  // The window always shows the launcher page: navigations elsewhere are refused. Each
  // navigation within the page's origin starts a new document.
  void on_navigation(ICoreWebView2NavigationStartingEventArgs* navigation) {
    LPWSTR uri = nullptr;
    const bool ours =
        SUCCEEDED(navigation->get_Uri(&uri)) && config::is_page_address(to_utf8(take_co_string(uri)));
    if (ours) {
      events_->new_document();
    } else {
      navigation->put_Cancel(TRUE);
    }
  }

  // A process of the web view failed. The page's own process ended: the page is loaded again.
  // The browser process ended: the web view went with it, and is made again from a new
  // environment. Each recovery is the core's to allow; the page's storage keeps the player
  // where they were. A page that stopped answering is no failure: it is waited for, and the
  // player decides. The runtime brings back the others (GPU, utility, a frame's) itself. `failed` is the web
  // view the handler was registered with: one that has been replaced is no longer recovered.
  void on_process_failed(ICoreWebView2* failed, ICoreWebView2ProcessFailedEventArgs* failure) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (failed != view_.get() || FAILED(failure->get_ProcessFailedKind(&kind))) return;
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        return after_event([this] { reload_page("the page's process ended"); });
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        return after_event([this] { page_not_answering(); });
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        return after_event([this] { make_web_view_again(); });
      default:
        return;
    }
  }

  // Runs `recovery` once the event's handler has returned, while the web view is still the
  // window's and the window stays.
  void after_event(std::function<void()> recovery) {
    queue_.post([this, view = view_, recovery = std::move(recovery)] {
      if (!ending_.begun() && view.get() == view_.get()) recovery();
    });
  }

  void reload_page(const char* reason) {
    page_answering();
    if (events_->page_failed(reason)) view_->Reload();
  }

  // Nothing of the old web view is left to write the page's storage: it is dropped before the
  // core decides, so that a program that ends does not wait for it.
  void make_web_view_again() {
    page_answering();
    drop_web_view();
    if (events_->page_failed("the browser process ended")) create_web_view();
  }

  // ---- A page that does not answer (bridge/page_hang.hpp holds the rule) ----

  // The runtime says so again every few seconds while the page stays busy. The first report
  // starts the watch for the page's answer: a script that runs once its process is free again.
  void page_not_answering() {
    if (!hang_.not_answering(PageHang::Clock::now())) return;
    view_->ExecuteScript(L"0", ScriptExecuted::make([this, view = view_](HRESULT, LPCWSTR) {
                                 if (!ending_.begun() && view.get() == view_.get()) page_answering();
                                 return S_OK;
                               }).get());
    schedule_hang_question();
  }

  // The page answers, or a new one replaces it: the hang is over, and its question goes.
  void page_answering() {
    if (window_) KillTimer(window_, HANG_TIMER);
    if (hang_.answering()) runtime_.questions->withdraw();
  }

  // The hang's time counts while the window is on screen.
  void window_visibility(bool visible) {
    hang_.window_visible(visible, PageHang::Clock::now());
    schedule_hang_question();
  }

  void schedule_hang_question() {
    KillTimer(window_, HANG_TIMER);
    const std::optional<PageHang::Clock::duration> left = hang_.until_question(PageHang::Clock::now());
    if (!left) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*left).count();
    SetTimer(window_, HANG_TIMER, static_cast<UINT>(std::max<decltype(wait)>(wait, USER_TIMER_MINIMUM)),
             nullptr);
  }

  // The player chooses between waiting and loading the page again, which spends nothing of the
  // recovery budget. The dialog runs the window's messages: the page may answer meanwhile, which
  // withdraws it, or the program may end.
  void ask_about_hang() {
    if (ending_.begun() || !view_) return;
    if (!hang_.question_due(PageHang::Clock::now())) return schedule_hang_question();
    const std::optional<std::size_t> chosen =
        runtime_.questions->ask(window_, {hang_words_.question, {hang_words_.wait, hang_words_.reload}});
    if (ending_.begun() || !hang_.asking()) return;
    const HangAnswer answer = chosen == 1 ? HangAnswer::reload : HangAnswer::wait;
    hang_.answered(answer, PageHang::Clock::now());
    if (answer == HangAnswer::reload && view_) view_->Reload();
    schedule_hang_question();
  }

  // One message from the top document, the only one WebView2 raises this event for; a document
  // that is not the launcher page is no sender the host hears.
  void on_message(ICoreWebView2WebMessageReceivedEventArgs* message) {
    LPWSTR source = nullptr;
    if (FAILED(message->get_Source(&source)) || !config::is_page_address(to_utf8(take_co_string(source))))
      return;
    if (hang_.hanging()) page_answering();
    LPWSTR text = nullptr;
    if (FAILED(message->TryGetWebMessageAsString(&text))) return;
    events_->message(to_utf8(take_co_string(text)));
  }

  void fit_to_window() {
    if (!controller_) return;
    RECT bounds{};
    GetClientRect(window_, &bounds);
    controller_->put_Bounds(bounds);
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* self = reinterpret_cast<WindowsShell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    // A second start of the launcher, which has let this process take the foreground.
    if (message == present_request_message()) {
      self->present({});
      return 0;
    }
    switch (message) {
      case RUN_POSTED:
        self->queue_.run_posted();
        return 0;
      case WM_SIZE:
        self->fit_to_window();
        self->window_visibility(wparam != SIZE_MINIMIZED && IsWindowVisible(window));
        return 0;
      case WM_SHOWWINDOW:
        self->window_visibility(wparam != FALSE && !IsIconic(window));
        return DefWindowProcW(window, message, wparam, lparam);
      case WM_MOVE:
        if (self->controller_) self->controller_->NotifyParentWindowPositionChanged();
        return 0;
      case WM_SETFOCUS:
        if (self->controller_) self->controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return 0;
      case WM_GETMINMAXINFO: {
        const config::WindowSettings& settings = self->content_->window;
        const SIZE least = outer_size(settings.min_width, settings.min_height, GetDpiForWindow(window));
        reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {least.cx, least.cy};
        return 0;
      }
      case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_CLOSE:
        self->events_->close_requested();
        return 0;
      case WM_TIMER:
        KillTimer(window, wparam);
        if (wparam == QUIT_TIMER) PostQuitMessage(self->ending_.status());
        if (wparam == RETRY_TIMER) self->attempt_creation();
        if (wparam == HANG_TIMER) self->ask_about_hang();
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  WebViewRuntime runtime_;
  const WebViewPolicy policy_;
  const PlayerTexts& texts_;
  const HangQuestion& hang_words_;
  WindowQueue queue_;
  const WindowContent* content_ = nullptr;
  WindowEvents* events_ = nullptr;
  HWND window_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  PageHang hang_;
  bool runtime_installed_ = false;
  int creation_attempts_ = 0;
  bool opened_ = false;
  ShellEnding ending_;
  std::optional<std::string> failure_;
};

void show_message_box(const std::string& text) {
  MessageBoxW(nullptr, to_utf16(text).c_str(), to_utf16(config::PRODUCT_NAME).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace

std::shared_ptr<Shell> make_shell(WebViewRuntime runtime, WebViewPolicy policy) {
  // Sharp at every scale: the window follows the DPI of the monitor it is on. This holds for
  // the whole process and must come before its first window, the notifier's included.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  return std::make_shared<WindowsShell>(std::move(runtime), policy);
}

}  // namespace zorv::platform::windows

namespace zorv::platform {

Result<std::shared_ptr<Shell>> create_shell() {
  const Language language = system_language();
  const std::shared_ptr<HttpClient> http = backend::make_http_client();
  const windows::RuntimeInstallation installation{
      .bootstrapper_url = build::WEBVIEW2_BOOTSTRAPPER_URL,
      .https_only = build::RELEASE,
      .verify = windows::verify_microsoft_signature,
      .texts = &windows::player_texts(language),
  };
  return windows::make_shell(
      {windows::webview2_loader(), windows::show_message_box, windows::make_task_dialog(),
       [http, installation] { return windows::install_webview2_runtime(*http, installation); }},
      {.language = language});
}

}  // namespace zorv::platform
