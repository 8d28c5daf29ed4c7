// Test doubles of the WebView2 runtime: an environment, a controller and a web view that
// record what the shell asks of them and let a test raise the web view's events, as the
// runtime would on the window's thread.
#pragma once

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/com.hpp"
#include "platform/windows/webview2.hpp"
#include "webview2_stubs.hpp"

namespace zorv::testing {

using platform::windows::ComPtr;

// What the shell answered to one resource request.
struct ServedAnswer {
  int status;
  std::wstring reason;
  std::wstring headers;
  std::string body;
};

// The settings of the newest interface the shell asks for (ICoreWebView2Settings6), or of an
// older runtime that has only the first (`newer_interfaces` false).
class FakeSettings final : public StubICoreWebView2Settings6 {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL on) override { return set(scripts, on); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override { return set(zoom, on); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override { return set(dev_tools, on); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override {
    return set(context_menus, on);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override { return set(status_bar, on); }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL on) override {
    return set(browser_keys, on);
  }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL on) override { return set(pinch_zoom, on); }
  HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL on) override { return set(swipe, on); }

  bool newer_interfaces = true;
  std::optional<bool> scripts, zoom, dev_tools;
  std::optional<bool> context_menus, status_bar, browser_keys, pinch_zoom, swipe;

 private:
  static HRESULT set(std::optional<bool>& setting, BOOL on) {
    setting = on != FALSE;
    return S_OK;
  }
};

// How the shell answered one permission request.
struct PermissionAnswer {
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  // What it told an ICoreWebView2PermissionRequestedEventArgs3 of keeping the decision.
  std::optional<bool> saves_in_profile;
};

class FakeWebView final : public StubICoreWebView2 {
 public:
  FakeWebView() : settings_(new FakeSettings) {}

  // ---- What the shell does ----
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override;
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                    EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  // Scripts run in the page finish once it answers (answer_scripts()).
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* done) override;

  // ---- What a test makes the runtime do ----
  // A request of the page for `uri`: the shell's answer, or nothing when it left it alone.
  std::optional<ServedAnswer> request(const std::wstring& uri);
  // A web message posted by the document at `source`.
  void post_from_page(const std::wstring& source, const std::wstring& text);
  // The start of a navigation to `uri`: whether the shell cancelled it.
  bool navigate_to(const std::wstring& uri);
  // A request of the page for a new window: whether the shell handled it.
  bool open_window(const std::wstring& uri);
  // A request of the document at `uri` for permission `kind`, with event arguments that offer
  // ICoreWebView2PermissionRequestedEventArgs3 or only the first interface.
  PermissionAnswer request_permission(COREWEBVIEW2_PERMISSION_KIND kind, const std::wstring& uri,
                                      bool offers_saves_in_profile = true);
  // The failure of one of the web view's processes. The runtime raises a page that does not
  // answer again and again while it stays so: each call is one report.
  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  // The page's process is free again: every script run in it so far finishes.
  void answer_scripts();

  // ---- What the shell asked for ----
  FakeSettings& settings() { return *settings_.get(); }
  std::vector<std::wstring> navigations;
  std::vector<std::wstring> scripts;
  std::vector<std::wstring> filters;
  // The web messages sent to the page, and the threads they were sent on.
  std::vector<std::wstring> posted;
  std::vector<std::thread::id> posted_on;
  // Whether the bridge script stood when the first navigation started.
  bool script_before_navigation = false;
  int reloads = 0;
  // The scripts run in the page, and how many of them have not finished.
  std::vector<std::wstring> executed;
  std::size_t unfinished_scripts() const { return script_handlers_.size(); }

 private:
  std::vector<ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>> script_handlers_;
  ComPtr<FakeSettings> settings_;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> on_request_;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> on_message_;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> on_navigation_;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> on_new_window_;
  ComPtr<ICoreWebView2PermissionRequestedEventHandler> on_permission_;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> on_process_failed_;
};

class FakeController final : public StubICoreWebView2Controller2 {
 public:
  explicit FakeController(ComPtr<FakeWebView> view) : view_(std::move(view)) {}

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    focus_moves.push_back(reason);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
    background = colour;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                      EventRegistrationToken* token) override;

  // A key that the runtime keeps from the page as an accelerator: whether the shell handled it.
  bool press_key(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtual_key);

  std::optional<RECT> bounds;
  bool visible = false;
  bool closed = false;
  std::optional<COREWEBVIEW2_COLOR> background;
  std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON> focus_moves;

 private:
  ComPtr<FakeWebView> view_;
  ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler> on_key_;
};

class FakeEnvironment final : public StubICoreWebView2Environment {
 public:
  explicit FakeEnvironment(ComPtr<FakeController> controller) : controller_(std::move(controller)) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override;

  HWND parent = nullptr;
  // A failure to report for the controller instead of it, through its handler.
  std::optional<HRESULT> refusal;
  // How many controllers it handed out.
  int controllers_created = 0;

 private:
  ComPtr<FakeController> controller_;
};

// The runtime as the shell's create function reaches it: an environment with one web view, or
// the failure `refusal`, reported when the shell asks (`refuse_at_once`) or through the handler,
// or by the environment for its controller (`refuse_controller`). Each environment after the
// first that it hands out is a new one, with a new controller and web view.
struct FakeRuntime {
  FakeRuntime();

  platform::windows::CreateEnvironment create_function();

  // The newest environment, its controller and web view.
  ComPtr<FakeWebView> view;
  ComPtr<FakeController> controller;
  ComPtr<FakeEnvironment> environment;
  // Every environment handed out, the newest last.
  std::vector<ComPtr<FakeEnvironment>> environments;
  std::optional<HRESULT> refusal;
  bool refuse_at_once = true;
  bool refuse_controller = false;
  // How many attempts meet `refusal` before one succeeds; none: every attempt.
  std::optional<int> refusals;
  // How many times the shell asked for an environment.
  int attempts = 0;
  std::wstring user_data_folder;
  // The additional browser arguments of the newest attempt's options; nothing without options.
  std::optional<std::wstring> browser_arguments;

  // Controllers handed out by all its environments.
  int controllers_created() const;

 private:
  // Replaces the newest environment, controller and web view with new ones.
  void renew();
};

}  // namespace zorv::testing
