// Opens URLs with the program registered for their scheme, through the shell.
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <shellapi.h>

#include "platform/backend.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::backend {
namespace {

class ShellUrlOpener final : public UrlOpener {
 public:
  Result<> open_url(const std::string& url) override {
    // The shell would open the current folder for an empty URL, and a NUL would cut the URL.
    if (url.empty()) return failure("cannot open an empty URL");
    if (url.find('\0') != std::string::npos) return failure("cannot open a URL with a NUL character");
    const std::wstring wide = windows::to_utf16(url);
    // Handlers of some schemes are shell extensions that need COM on the calling thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SetLastError(ERROR_SUCCESS);
    const auto code = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values above 32 mean success; below, the old-style codes that match Win32 errors, or 0
    // when the system ran out of memory. GetLastError often holds the precise reason.
    const DWORD error = GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (code > 32) return {};
    const DWORD reason = error != ERROR_SUCCESS ? error
                         : code == 0            ? ERROR_OUTOFMEMORY
                                                : static_cast<DWORD>(code);
    return failure("cannot open " + url + ": " + windows::error_text(reason));
  }
};

}  // namespace

std::shared_ptr<UrlOpener> make_url_opener() {
  return std::make_shared<ShellUrlOpener>();
}

}  // namespace zorv::platform::backend
