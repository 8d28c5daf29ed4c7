#include "platform/tls_floor.hpp"

namespace zorv::platform {

void require_tls_1_2() {}

}  // namespace zorv::platform
