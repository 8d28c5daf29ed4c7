#include "platform/windows/own_program.hpp"

#include <windows.h>

#include <string>

namespace zorv::platform::windows {

std::filesystem::path own_program_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that fills the buffer was cut: ask again with room for twice as much.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace zorv::platform::windows
