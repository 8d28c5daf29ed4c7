// Every text the Windows launcher itself shows the player, in one place for a catalog to take.
// The question about a page that does not answer is the core's (bridge/page_hang.hpp).
#pragma once

namespace zorv::platform::windows {

// The runtime or its loader is missing, and cannot be installed from here.
inline constexpr const char* RUNTIME_MISSING =
    "ZORV HOLD needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer. "
    "Get the Evergreen Runtime from https://developer.microsoft.com/microsoft-edge/webview2/ "
    "and start ZORV HOLD again.";

// Failures of creation that no waiting mends, each read after "Failed to setup app: ", and
// before the raw code, which follows CREATION_DETAILS.
inline constexpr const char* CREATION_DISK_FULL =
    "the disk is full, and ZORV HOLD cannot keep its data. Free some space on the disk and start ZORV HOLD "
    "again.";
inline constexpr const char* CREATION_RUNTIME_DAMAGED =
    "the Microsoft Edge WebView2 Runtime on this computer is damaged or being removed. Install it again from "
    "https://developer.microsoft.com/microsoft-edge/webview2/ and start ZORV HOLD again.";
inline constexpr const char* CREATION_FILE_IN_THE_WAY =
    "ZORV HOLD cannot make its data folder %LOCALAPPDATA%\\mn.zorvhold.launcher, because a file of that name "
    "is in the way. Move that file elsewhere and start ZORV HOLD again.";
inline constexpr const char* CREATION_ACCESS_DENIED =
    "ZORV HOLD may not use its data folder %LOCALAPPDATA%\\mn.zorvhold.launcher. Check that your account may "
    "change it (a security program may be blocking it) and start ZORV HOLD again.";
inline constexpr const char* CREATION_DETAILS = "Details: ";

// The notification-area icon's menu.
inline constexpr const char* ICON_MENU_OPEN = "Open";
inline constexpr const char* ICON_MENU_QUIT = "Quit";

// The offer to install the missing runtime, and its buttons.
inline constexpr const char* RUNTIME_QUESTION =
    "ZORV HOLD needs the Microsoft Edge WebView2 Runtime. Install it now?";
inline constexpr const char* RUNTIME_INSTALL = "Install";
inline constexpr const char* RUNTIME_CLOSE = "Close";
// Shown while Microsoft's installer runs.
inline constexpr const char* RUNTIME_INSTALLING = "Installing the Microsoft Edge WebView2 Runtime…";
// Before the offer once more: the installation that failed, followed by its step's reason.
inline constexpr const char* RUNTIME_INSTALL_FAILED = "The installation did not succeed";
// The installer ended well, and still no runtime answers.
inline constexpr const char* RUNTIME_STILL_MISSING = "the runtime is still missing after the installation";

}  // namespace zorv::platform::windows
