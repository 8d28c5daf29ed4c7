// Where the running program's own file is.
#pragma once

#include <filesystem>

namespace zorv::platform::windows {

// The full path of this program's file, however long; empty when Windows cannot tell it.
std::filesystem::path own_program_path();

}  // namespace zorv::platform::windows
