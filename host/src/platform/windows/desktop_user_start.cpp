#include "platform/windows/desktop_user_start.hpp"

#include <windows.h>
// after windows.h: the shell headers build on its types.
#include <exdisp.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <iostream>

#include "platform/desktop_user_start.hpp"
#include "platform/windows/com.hpp"
#include "platform/windows/foreground_elevation.hpp"
#include "platform/windows/own_program.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::windows {
namespace {

// A string as automation takes it, freed at the end.
class AutomationString {
 public:
  explicit AutomationString(const std::wstring& text)
      : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~AutomationString() { SysFreeString(text_); }
  AutomationString(const AutomationString&) = delete;
  AutomationString& operator=(const AutomationString&) = delete;
  BSTR get() const { return text_; }

 private:
  BSTR text_;
};

Result<> checked(HRESULT result, const char* step) {
  if (SUCCEEDED(result)) return {};
  return failure(std::string{"cannot start as the desktop user: "} + step + ": " +
                 error_text(static_cast<DWORD>(result)));
}

// The shell's automation object, reached from the desktop's window among the shell's windows.
Result<ComPtr<IShellDispatch2>> desktop_shell() {
  ComPtr<IShellWindows> windows;
  if (Result<> made = checked(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER,
                                               IID_IShellWindows, reinterpret_cast<void**>(windows.put())),
                              "the shell's windows");
      !made) {
    return std::unexpected(made.error());
  }
  VARIANT desktop{};
  desktop.vt = VT_I4;
  desktop.lVal = CSIDL_DESKTOP;
  VARIANT none{};
  long window = 0;
  ComPtr<IDispatch> found;
  // S_FALSE: the desktop is not the shell's (Explorer is not running).
  if (windows->FindWindowSW(&desktop, &none, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, found.put()) != S_OK ||
      !found) {
    return failure("cannot start as the desktop user: the desktop has no shell window");
  }
  ComPtr<IShellBrowser> browser;
  if (Result<> got = checked(IUnknown_QueryService(found.get(), SID_STopLevelBrowser, IID_IShellBrowser,
                                                   reinterpret_cast<void**>(browser.put())),
                             "the desktop's browser");
      !got) {
    return std::unexpected(got.error());
  }
  ComPtr<IShellView> view;
  if (Result<> got = checked(browser->QueryActiveShellView(view.put()), "the desktop's view"); !got) {
    return std::unexpected(got.error());
  }
  ComPtr<IDispatch> background;
  if (Result<> got = checked(
          view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(background.put())),
          "the desktop view's automation");
      !got) {
    return std::unexpected(got.error());
  }
  const ComPtr<IShellFolderViewDual> folder_view =
      background.query<IShellFolderViewDual>(IID_IShellFolderViewDual);
  if (!folder_view) return failure("cannot start as the desktop user: the desktop's view has no folder view");
  ComPtr<IDispatch> application;
  if (Result<> got = checked(folder_view->get_Application(application.put()), "the shell's application");
      !got) {
    return std::unexpected(got.error());
  }
  ComPtr<IShellDispatch2> shell = application.query<IShellDispatch2>(IID_IShellDispatch2);
  if (!shell) return failure("cannot start as the desktop user: the shell starts no programs");
  return shell;
}

Result<> start_through_shell(const std::wstring& program, const std::wstring& parameters) {
  const Result<ComPtr<IShellDispatch2>> shell = desktop_shell();
  if (!shell) return std::unexpected(shell.error());
  const AutomationString file{program};
  const AutomationString arguments{parameters};
  VARIANT args{};
  args.vt = VT_BSTR;
  args.bstrVal = arguments.get();
  VARIANT none{};
  return checked((*shell)->ShellExecute(file.get(), args, none, none, none), "the start");
}

bool started_after_install() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args) return false;
  const bool after_install = count == 2 && args[1] == AFTER_INSTALL_ARGUMENT;
  LocalFree(args);
  return after_install;
}

}  // namespace

Result<> start_as_desktop_user(const std::wstring& program, const std::wstring& parameters) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  Result<> started = start_through_shell(program, parameters);
  if (SUCCEEDED(com)) CoUninitialize();
  return started;
}

}  // namespace zorv::platform::windows

namespace zorv::platform {

bool hand_start_to_desktop_user() {
  if (!windows::started_after_install() || !windows::runs_elevated()) return false;
  // The new start carries no argument: should the shell itself run elevated, it runs on.
  const Result<> started = windows::start_as_desktop_user(windows::own_program_path().wstring(), L"");
  if (started) return true;
  std::cerr << started.error() << "; the launcher runs with the installer's administrator rights"
            << std::endl;
  return false;
}

}  // namespace zorv::platform
