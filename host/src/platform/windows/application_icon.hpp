// The program's own icon: icon group 32512 of its resources, which the window, the taskbar and
// the notification area show.
#pragma once

#include <windows.h>

namespace zorv::platform::windows {

// The icon at `size` × `size` pixels (usually a system metric), shared and never destroyed; null
// when the program carries no such icon.
inline HICON application_icon(int size) {
  constexpr WORD APPLICATION_ICON = 32512;
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(APPLICATION_ICON),
                                       IMAGE_ICON, size, size, LR_SHARED));
}

}  // namespace zorv::platform::windows
