#include "platform/windows/page_server.hpp"

// after windows.h
#include <shlwapi.h>

#include "config.hpp"
#include "page_request.hpp"
#include "platform/windows/com.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::windows {

std::wstring page_request_filter() {
  return to_utf16(std::string{config::PAGE_ORIGIN} + "/*");
}

HRESULT answer_page_request(ICoreWebView2Environment* environment,
                            ICoreWebView2WebResourceRequestedEventArgs* request,
                            const PageResolver& resolver) {
  ComPtr<ICoreWebView2WebResourceRequest> details;
  if (HRESULT result = request->get_Request(details.put()); FAILED(result)) return result;
  LPWSTR uri = nullptr;
  if (HRESULT result = details->get_Uri(&uri); FAILED(result)) return result;
  const std::optional<ServedResource> served =
      serve_page_request(to_utf8(take_co_string(uri)), config::PAGE_ORIGIN, resolver);
  if (!served) return S_OK;

  ComPtr<IStream> body(SHCreateMemStream(reinterpret_cast<const BYTE*>(served->body.data()),
                                         static_cast<UINT>(served->body.size())));
  if (!body) return E_OUTOFMEMORY;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (HRESULT result =
          environment->CreateWebResourceResponse(body.get(), served->status, to_utf16(served->reason).c_str(),
                                                 to_utf16(served->headers).c_str(), response.put());
      FAILED(result))
    return result;
  return request->put_Response(response.get());
}

}  // namespace zorv::platform::windows
