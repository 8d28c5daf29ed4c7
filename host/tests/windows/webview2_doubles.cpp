#include "webview2_doubles.hpp"

#include <shlwapi.h>

#include <utility>

namespace zorv::testing {
namespace {

// A copy of `text` that the receiver frees with CoTaskMemFree, as the runtime hands out strings.
LPWSTR co_string(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
  return copy;
}

class FakeResponse final : public StubICoreWebView2WebResourceResponse {
 public:
  FakeResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers)
      : content_(ComPtr<IStream>::share(content)), answer_{status, reason, headers, {}} {}

  ServedAnswer answer() const {
    ServedAnswer copy = answer_;
    STATSTG stat{};
    content_->Stat(&stat, STATFLAG_NONAME);
    copy.body.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
    const LARGE_INTEGER start{};
    content_->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    content_->Read(copy.body.data(), static_cast<ULONG>(copy.body.size()), &read);
    copy.body.resize(read);
    return copy;
  }

 private:
  ComPtr<IStream> content_;
  ServedAnswer answer_;
};

class FakeRequest final : public StubICoreWebView2WebResourceRequest {
 public:
  explicit FakeRequest(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class FakeRequestArgs final : public StubICoreWebView2WebResourceRequestedEventArgs {
 public:
  explicit FakeRequestArgs(std::wstring uri) : request_(new FakeRequest(std::move(uri))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    request_->AddRef();
    *request = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = ComPtr<FakeResponse>::share(static_cast<FakeResponse*>(response));
    return S_OK;
  }

  std::optional<ServedAnswer> answer() const {
    if (!response_) return std::nullopt;
    return response_->answer();
  }

 private:
  ComPtr<FakeRequest> request_;
  ComPtr<FakeResponse> response_;
};

class FakeMessageArgs final : public StubICoreWebView2WebMessageReceivedEventArgs {
 public:
  FakeMessageArgs(std::wstring source, std::wstring text)
      : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = co_string(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = co_string(text_);
    return S_OK;
  }

 private:
  std::wstring source_;
  std::wstring text_;
};

class FakeNavigationArgs final : public StubICoreWebView2NavigationStartingEventArgs {
 public:
  explicit FakeNavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel != FALSE;
    return S_OK;
  }
  bool cancelled = false;

 private:
  std::wstring uri_;
};

class FakeNewWindowArgs final : public StubICoreWebView2NewWindowRequestedEventArgs {
 public:
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled_) override {
    handled = handled_ != FALSE;
    return S_OK;
  }
  bool handled = false;
};

class FakePermissionArgs final : public StubICoreWebView2PermissionRequestedEventArgs3 {
 public:
  FakePermissionArgs(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri, bool offers_saves_in_profile)
      : kind_(kind), uri_(std::move(uri)), offers_saves_in_profile_(offers_saves_in_profile) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!offers_saves_in_profile_ && !IsEqualIID(iid, IID_ICoreWebView2PermissionRequestedEventArgs) &&
        !IsEqualIID(iid, IID_IUnknown)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return StubICoreWebView2PermissionRequestedEventArgs3::QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    answer.state = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL saves) override {
    answer.saves_in_profile = saves != FALSE;
    return S_OK;
  }
  PermissionAnswer answer;

 private:
  COREWEBVIEW2_PERMISSION_KIND kind_;
  std::wstring uri_;
  bool offers_saves_in_profile_;
};

class FakeProcessFailedArgs final : public StubICoreWebView2ProcessFailedEventArgs {
 public:
  explicit FakeProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

template <typename Interface>
HRESULT keep(ComPtr<Interface>& slot, Interface* handler, EventRegistrationToken* token) {
  slot = ComPtr<Interface>::share(handler);
  token->value = 1;
  return S_OK;
}

}  // namespace

HRESULT FakeSettings::QueryInterface(REFIID iid, void** object) {
  if (!newer_interfaces && !IsEqualIID(iid, IID_ICoreWebView2Settings) && !IsEqualIID(iid, IID_IUnknown)) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  return StubICoreWebView2Settings6::QueryInterface(iid, object);
}

HRESULT FakeWebView::get_Settings(ICoreWebView2Settings** settings) {
  settings_->AddRef();
  *settings = settings_.get();
  return S_OK;
}

HRESULT FakeWebView::Navigate(LPCWSTR uri) {
  if (navigations.empty()) script_before_navigation = !scripts.empty();
  navigations.emplace_back(uri);
  return S_OK;
}

HRESULT FakeWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  scripts.emplace_back(script);
  return done->Invoke(S_OK, L"script-1");
}

HRESULT FakeWebView::PostWebMessageAsJson(LPCWSTR json) {
  posted.emplace_back(json);
  posted_on.push_back(std::this_thread::get_id());
  return S_OK;
}

HRESULT FakeWebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
  filters.emplace_back(uri);
  return S_OK;
}

HRESULT FakeWebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                              EventRegistrationToken* token) {
  return keep(on_request_, handler, token);
}

HRESULT FakeWebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                            EventRegistrationToken* token) {
  return keep(on_message_, handler, token);
}

HRESULT FakeWebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                            EventRegistrationToken* token) {
  return keep(on_navigation_, handler, token);
}

HRESULT FakeWebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                            EventRegistrationToken* token) {
  return keep(on_new_window_, handler, token);
}

HRESULT FakeWebView::add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                             EventRegistrationToken* token) {
  return keep(on_permission_, handler, token);
}

HRESULT FakeWebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                       EventRegistrationToken* token) {
  return keep(on_process_failed_, handler, token);
}

HRESULT FakeWebView::Reload() {
  ++reloads;
  return S_OK;
}

HRESULT FakeWebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) {
  executed.emplace_back(script);
  script_handlers_.push_back(ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(done));
  return S_OK;
}

void FakeWebView::answer_scripts() {
  for (const auto& done : std::exchange(script_handlers_, {})) done->Invoke(S_OK, L"0");
}

std::optional<ServedAnswer> FakeWebView::request(const std::wstring& uri) {
  ComPtr<FakeRequestArgs> args(new FakeRequestArgs(uri));
  if (!on_request_ || FAILED(on_request_->Invoke(this, args.get()))) return std::nullopt;
  return args->answer();
}

void FakeWebView::post_from_page(const std::wstring& source, const std::wstring& text) {
  ComPtr<FakeMessageArgs> args(new FakeMessageArgs(source, text));
  if (on_message_) on_message_->Invoke(this, args.get());
}

bool FakeWebView::navigate_to(const std::wstring& uri) {
  ComPtr<FakeNavigationArgs> args(new FakeNavigationArgs(uri));
  if (on_navigation_) on_navigation_->Invoke(this, args.get());
  return args->cancelled;
}

bool FakeWebView::open_window(const std::wstring&) {
  ComPtr<FakeNewWindowArgs> args(new FakeNewWindowArgs);
  if (on_new_window_) on_new_window_->Invoke(this, args.get());
  return args->handled;
}

PermissionAnswer FakeWebView::request_permission(COREWEBVIEW2_PERMISSION_KIND kind, const std::wstring& uri,
                                                 bool offers_saves_in_profile) {
  ComPtr<FakePermissionArgs> args(new FakePermissionArgs(kind, uri, offers_saves_in_profile));
  if (on_permission_) on_permission_->Invoke(this, args.get());
  return args->answer;
}

void FakeWebView::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  ComPtr<FakeProcessFailedArgs> args(new FakeProcessFailedArgs(kind));
  if (on_process_failed_) on_process_failed_->Invoke(this, args.get());
}

class FakeKeyArgs final : public StubICoreWebView2AcceleratorKeyPressedEventArgs {
 public:
  FakeKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtual_key) : kind_(kind), key_(virtual_key) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    *key = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled != FALSE;
    return S_OK;
  }
  bool handled() const { return handled_; }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  bool handled_ = false;
};

HRESULT FakeController::add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                  EventRegistrationToken*) {
  on_key_ = ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler>::share(handler);
  return S_OK;
}

bool FakeController::press_key(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtual_key) {
  ComPtr<FakeKeyArgs> args(new FakeKeyArgs(kind, virtual_key));
  if (on_key_) on_key_->Invoke(this, args.get());
  return args->handled();
}

HRESULT FakeController::get_CoreWebView2(ICoreWebView2** view) {
  view_->AddRef();
  *view = view_.get();
  return S_OK;
}

HRESULT FakeController::put_Bounds(RECT bounds_) {
  bounds = bounds_;
  return S_OK;
}

HRESULT FakeController::put_IsVisible(BOOL visible_) {
  visible = visible_ != FALSE;
  return S_OK;
}

HRESULT FakeController::Close() {
  closed = true;
  return S_OK;
}

HRESULT FakeEnvironment::CreateCoreWebView2Controller(
    HWND parent_, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  parent = parent_;
  if (refusal) return done->Invoke(*refusal, nullptr);
  ++controllers_created;
  return done->Invoke(S_OK, controller_.get());
}

HRESULT FakeEnvironment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                   LPCWSTR headers,
                                                   ICoreWebView2WebResourceResponse** response) {
  *response = new FakeResponse(content, status, reason, headers);
  return S_OK;
}

FakeRuntime::FakeRuntime() {
  renew();
}

void FakeRuntime::renew() {
  view = ComPtr<FakeWebView>(new FakeWebView);
  controller = ComPtr<FakeController>(new FakeController(view));
  environment = ComPtr<FakeEnvironment>(new FakeEnvironment(controller));
}

int FakeRuntime::controllers_created() const {
  int created = 0;
  for (const auto& each : environments) created += each->controllers_created;
  return created;
}

platform::windows::CreateEnvironment FakeRuntime::create_function() {
  return [this](const wchar_t* folder, ICoreWebView2EnvironmentOptions* options,
                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    user_data_folder = folder;
    LPWSTR arguments = nullptr;
    browser_arguments = options && SUCCEEDED(options->get_AdditionalBrowserArguments(&arguments))
                            ? std::optional<std::wstring>{platform::windows::take_co_string(arguments)}
                            : std::nullopt;
    ++attempts;
    const bool refused = refusal && (!refusals || attempts <= *refusals);
    if (refused && !refuse_controller) {
      if (refuse_at_once) return *refusal;
      return done->Invoke(*refusal, nullptr);
    }
    if (!environments.empty()) renew();
    environments.push_back(environment);
    if (refused) environment->refusal = refusal;
    return done->Invoke(S_OK, environment.get());
  };
}

}  // namespace zorv::testing
