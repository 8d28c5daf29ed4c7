// The application id on the launcher's Start-menu shortcut, under which Windows groups its
// windows and files its notifications. The installer writes only the shortcut; the launcher gives
// it the id, as the installer can do so only with an unsigned plugin.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace zorv::platform::windows {

struct ShortcutIdentity {
  std::filesystem::path target;
  // Nothing where the shell cannot read a shortcut's properties (Wine 8).
  std::optional<std::wstring> app_id;
};

// The shortcut's target and application id.
Result<ShortcutIdentity> read_shortcut(const std::filesystem::path& shortcut);

// Gives the shortcut at `shortcut` the id `app_id` when it starts `program` and carries another
// id or none; a shortcut to anything else is left as it is.
Result<> give_shortcut_app_id(const std::filesystem::path& shortcut, const std::filesystem::path& program,
                              std::wstring_view app_id);

// The launcher's own Start-menu shortcut and program, as the installer names them.
Result<> give_own_shortcut_app_id(std::wstring_view app_id);

}  // namespace zorv::platform::windows
