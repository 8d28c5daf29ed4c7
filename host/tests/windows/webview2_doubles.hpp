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

class FakeSettings final : public StubICoreWebView2Settings {
 public:
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL on) override { return set(scripts, on); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override { return set(zoom, on); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override { return set(dev_tools, on); }

  std::optional<bool> scripts, zoom, dev_tools;

 private:
  static HRESULT set(std::optional<bool>& setting, BOOL on) {
    setting = on != FALSE;
    return S_OK;
  }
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

  // ---- What a test makes the runtime do ----
  // A request of the page for `uri`: the shell's answer, or nothing when it left it alone.
  std::optional<ServedAnswer> request(const std::wstring& uri);
  // A web message posted by the document at `source`.
  void post_from_page(const std::wstring& source, const std::wstring& text);
  // The start of a navigation to `uri`: whether the shell cancelled it.
  bool navigate_to(const std::wstring& uri);
  // A request of the page for a new window: whether the shell handled it.
  bool open_window(const std::wstring& uri);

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

 private:
  ComPtr<FakeSettings> settings_;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> on_request_;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> on_message_;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> on_navigation_;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> on_new_window_;
};

class FakeController final : public StubICoreWebView2Controller {
 public:
  explicit FakeController(ComPtr<FakeWebView> view) : view_(std::move(view)) {}

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }

  std::optional<RECT> bounds;
  bool visible = false;
  bool closed = false;

 private:
  ComPtr<FakeWebView> view_;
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

 private:
  ComPtr<FakeController> controller_;
};

// The runtime as the shell's create function reaches it: an environment with one web view, or
// the failure `refusal`, reported when the shell asks (`refuse_at_once`) or through the handler.
struct FakeRuntime {
  FakeRuntime();

  platform::windows::CreateEnvironment create_function();

  ComPtr<FakeWebView> view;
  ComPtr<FakeController> controller;
  ComPtr<FakeEnvironment> environment;
  std::optional<HRESULT> refusal;
  bool refuse_at_once = true;
  std::wstring user_data_folder;
};

}  // namespace zorv::testing
