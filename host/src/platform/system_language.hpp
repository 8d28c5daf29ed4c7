// The language the system shows its user interface in, which the host's own words follow
// (host_language.hpp). Read once per process; each backend knows where the system keeps it.
#pragma once

#include "host_language.hpp"

namespace zorv::platform {

Language system_language();

}  // namespace zorv::platform
