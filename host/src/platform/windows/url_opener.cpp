// Opens URLs with the program registered for their scheme, through the shell.
#include "platform/windows/url_opener.hpp"

#include <objbase.h>

#include <utility>

#include "platform/backend.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::windows {
namespace {

class ShellUrlOpener final : public UrlOpener {
 public:
  explicit ShellUrlOpener(ShellExecute execute) : execute_(std::move(execute)) {}

  Result<> open_url(const std::string& url) override {
    // The shell would open the current folder for an empty URL, and a NUL would cut the URL.
    if (url.empty()) return failure("cannot open an empty URL");
    if (url.find('\0') != std::string::npos) return failure("cannot open a URL with a NUL character");
    const std::wstring wide = to_utf16(url);
    // Handlers of some schemes are shell extensions that need COM on the calling thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    // The calling thread has no message loop and gives COM up at once: the shell finishes with
    // the URL before it returns. Its dialogs (an app to get for a scheme with no program) may
    // show: this is never the window's thread.
    request.fMask = SEE_MASK_NOASYNC;
    request.lpVerb = L"open";
    request.lpFile = wide.c_str();
    request.nShow = SW_SHOWNORMAL;
    SetLastError(ERROR_SUCCESS);
    const bool opened = execute_(&request) != FALSE;
    const DWORD error = GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (opened) return {};
    // GetLastError holds the precise reason; else hInstApp holds an old-style code that matches a
    // Win32 error, or 0 when the system ran out of memory.
    const auto code = reinterpret_cast<INT_PTR>(request.hInstApp);
    const DWORD reason = error != ERROR_SUCCESS ? error
                         : code == 0            ? ERROR_OUTOFMEMORY
                                                : static_cast<DWORD>(code);
    return failure("cannot open " + url + ": " + error_text(reason));
  }

 private:
  ShellExecute execute_;
};

}  // namespace

std::shared_ptr<UrlOpener> make_shell_url_opener(ShellExecute execute) {
  return std::make_shared<ShellUrlOpener>(std::move(execute));
}

}  // namespace zorv::platform::windows

namespace zorv::platform::backend {

std::shared_ptr<UrlOpener> make_url_opener() {
  return windows::make_shell_url_opener(&ShellExecuteExW);
}

}  // namespace zorv::platform::backend
