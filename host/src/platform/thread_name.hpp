// Names the calling thread, so that tools listing a process's threads can tell it apart.
#pragma once

#include <string>

namespace zorv::platform {

// Longer names are cut to what the system keeps (15 bytes on Linux).
void name_current_thread(const std::string& name);

}  // namespace zorv::platform
