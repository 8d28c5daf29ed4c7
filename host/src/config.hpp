// The launcher's fixed configuration: everything is decided when the program is built.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "build_config.hpp"

namespace zorv::config {

inline constexpr std::string_view PRODUCT_NAME = "ZORV HOLD";
inline constexpr std::string_view APP_ID = "mn.zorvhold.launcher";
inline constexpr std::string_view PACKAGE_NAME = "zorv-launcher";
inline constexpr std::string_view VERSION = build::VERSION;
// Scheme and host name of the community website, without a trailing slash.
inline constexpr std::string_view SITE_URL = build::SITE_URL;

// The origin under which the page is served to the web view, and the page it opens on.
inline constexpr std::string_view PAGE_ORIGIN = build::PAGE_ORIGIN;
inline constexpr std::string_view START_PAGE = build::START_PAGE;

// The path of `uri` under the page's origin (`origin`, this build's unless named), with its query
// and fragment as requested: what the page's resolver takes. Nothing for a URI outside it.
std::optional<std::string_view> page_path(std::string_view uri, std::string_view origin = PAGE_ORIGIN);

// Whether `uri` addresses something of the page's origin: where the web view may go, and whom
// the bridge answers.
bool is_page_address(std::string_view uri, std::string_view origin = PAGE_ORIGIN);

struct WindowSettings {
  std::string_view label;
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
};
inline constexpr WindowSettings MAIN_WINDOW{"main", PRODUCT_NAME, 1100, 700, 900, 600};

// The development website: in a developer build the website it is built for, in a release build
// none (empty). And the voice server a developer build's page may reach on this machine.
inline constexpr std::string_view DEVELOPMENT_SITE = build::DEVELOPMENT_ORIGIN;
inline constexpr std::string_view LOCAL_VOICE_SERVER = "ws://127.0.0.1:7880";

// The Content-Security-Policy header of every HTML page the host serves, with `development_site`
// (unless empty) and the local voice server among the places the page may load pictures from
// and connect to. The bridge travels through
// WebKit script messages, which are not network traffic, so connect-src adds nothing for it.
std::string content_security_policy(std::string_view development_site = DEVELOPMENT_SITE);

// The updater: where the website keeps the manifest, the key packages must be signed with
// (base64 text of the minisign public-key file), this build's key in the manifest and its kind
// of installer, which runs unattended, showing only its progress.
inline constexpr std::string_view UPDATE_MANIFEST_PATH = "/download/latest.json";
inline constexpr std::string_view UPDATE_PUBKEY = build::UPDATE_PUBKEY;
inline constexpr std::string_view UPDATE_TARGET = build::TARGET;
inline constexpr std::string_view INSTALLER_KIND = build::INSTALLER_KIND;
inline constexpr std::string_view INSTALL_MODE = "passive";

}  // namespace zorv::config
