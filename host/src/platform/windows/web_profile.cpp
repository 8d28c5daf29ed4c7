#include "platform/windows/web_profile.hpp"

#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include "config.hpp"
#include "platform/windows/com.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::windows {

std::filesystem::path web_profile_folder() {
  PWSTR local = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) return {};
  return std::filesystem::path(take_co_string(local)) / to_utf16(config::APP_ID);
}

}  // namespace zorv::platform::windows
