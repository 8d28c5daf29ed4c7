#include "platform/tls_floor.hpp"

#include <glib.h>

#include <string>

namespace zorv::platform {
namespace {

constexpr const char* PRIORITY_VARIABLE = "G_TLS_GNUTLS_PRIORITY";
// GnuTLS's own defaults without the versions before 1.2.
constexpr const char* DEFAULT_PRIORITY = "NORMAL";
constexpr const char* WITHOUT_OLD_VERSIONS = ":-VERS-TLS1.1:-VERS-TLS1.0:-VERS-SSL3.0";

}  // namespace

void require_tls_1_2() {
  // A priority the user chose (ciphers, curves) is kept; only the old versions are taken from it.
  const char* chosen = g_getenv(PRIORITY_VARIABLE);
  const std::string base = chosen && *chosen ? chosen : DEFAULT_PRIORITY;
  g_setenv(PRIORITY_VARIABLE, (base + WITHOUT_OLD_VERSIONS).c_str(), TRUE);
}

}  // namespace zorv::platform
