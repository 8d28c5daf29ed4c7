// The kinds of failure of an update install. The failure text starts with its kind and a colon
// ("download: the connection was reset"), which the page reads to tell the player, in its own
// words, what went wrong; failures of no kind below carry none.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"

namespace zorv::update::install_failure {

inline constexpr std::string_view UNREACHABLE =
    "unreachable";                                        // the website or the package's host did not answer
inline constexpr std::string_view DOWNLOAD = "download";  // the package download broke off or was refused
inline constexpr std::string_view SIGNATURE = "signature";  // the package failed its signature check
inline constexpr std::string_view DISK = "disk";            // the package could not be written
inline constexpr std::string_view INSTALLER = "installer";  // the installer could not start

inline std::unexpected<std::string> of(std::string_view kind, const std::string& text) {
  return failure(std::string{kind} + ": " + text);
}

}  // namespace zorv::update::install_failure
