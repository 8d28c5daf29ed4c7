// Reads a command's named arguments from its JSON argument object. A missing or ill-typed
// argument fails with the text the page receives:
//   invalid args `vk` for command `set_ptt_key`: invalid value: integer `-1`, expected u16
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace zorv {

class ArgReader {
 public:
  ArgReader(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  // A JSON string.
  Result<std::string> text(std::string_view name) const;
  // A JSON string, or null; a missing member counts as null.
  Result<std::optional<std::string>> text_or_null(std::string_view name) const;
  // A JSON integer from 0 to 65535.
  Result<std::uint16_t> u16(std::string_view name) const;

 private:
  const nlohmann::json* member(std::string_view name) const;
  std::unexpected<std::string> invalid(std::string_view name, const std::string& description) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace zorv
