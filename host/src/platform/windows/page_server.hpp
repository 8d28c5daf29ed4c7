// The page from memory under the page's https origin: WebView2 asks through its
// WebResourceRequested event, filtered to that origin, and nothing of it reaches the network.
// The answers themselves are the core's (page_request.hpp).
#pragma once

#include <string>

#include "platform/shell.hpp"
#include "platform/windows/webview2.hpp"

namespace zorv::platform::windows {

// The filter that sends the page origin's requests to the shell.
std::wstring page_request_filter();

// Answers one WebResourceRequested event with a response made by `environment`.
HRESULT answer_page_request(ICoreWebView2Environment* environment,
                            ICoreWebView2WebResourceRequestedEventArgs* request,
                            const PageResolver& resolver);

}  // namespace zorv::platform::windows
