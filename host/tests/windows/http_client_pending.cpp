// TEMPORARY, until the WinHTTP client (src/platform/windows/http_client.cpp) is merged: lets
// the test programs that make the whole system link. Built only while that file is missing;
// delete this file and its lines in CMakeLists.txt with the merge.
#include "platform/backend.hpp"

namespace zorv::platform::backend {
namespace {

class PendingHttpClient final : public HttpClient {
 public:
  Result<int> get(const HttpRequest&, const BodySink&) override {
    return failure("HTTP is not built into this test program yet");
  }
};

}  // namespace

std::shared_ptr<HttpClient> make_http_client() {
  return std::make_shared<PendingHttpClient>();
}

}  // namespace zorv::platform::backend
