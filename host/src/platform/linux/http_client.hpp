// The Linux HTTP client: libsoup 3, which the web view already loads into the process.
#pragma once

#include <memory>

#include "platform/http_client.hpp"

namespace zorv::platform_linux {

// A client whose `get` may run on any thread but the GTK main thread, several at once.
std::shared_ptr<platform::HttpClient> make_http_client();

}  // namespace zorv::platform_linux
