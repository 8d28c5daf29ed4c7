// The WebView2 SDK's interfaces, and how the shell reaches the runtime: the create function of
// its loader, which tests replace with their doubles.
#pragma once

#include <windows.h>
// after windows.h
#include <WebView2.h>

#include <functional>

namespace zorv::platform::windows {

// CreateCoreWebView2EnvironmentWithOptions with the browser folder the launcher always passes
// (none): starts creating an environment whose profile lives in `user_data_folder`, with
// `options`, and reports it to `done`.
using CreateEnvironment =
    std::function<HRESULT(const wchar_t* user_data_folder, ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>;

// The create function of WebView2Loader.dll from the program's own folder. The library is
// loaded on the first call; a missing library fails that call with
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), a missing runtime with ERROR_FILE_NOT_FOUND.
CreateEnvironment webview2_loader();

}  // namespace zorv::platform::windows
