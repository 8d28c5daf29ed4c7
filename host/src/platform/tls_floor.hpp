// The oldest TLS version the launcher speaks: 1.2, for the web view and the host's own requests.
#pragma once

namespace zorv::platform {

// Called first in main, before any thread, window or connection exists. Linux: glib-networking
// takes its GnuTLS priorities from the environment when its TLS backend loads, for this process
// and the web processes it starts. Windows: WinHTTP is told per session (http_client.cpp) and
// WebView2 follows the system's settings, so there is nothing to do here.
void require_tls_1_2();

}  // namespace zorv::platform
