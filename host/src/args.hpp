// Reads a command's named arguments from its JSON argument object. A missing or ill-typed
// argument throws InvalidArgs with the text the page receives:
//   invalid args `vk` for command `set_ptt_key`: invalid value: integer `-1`, expected u16
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zorv {

class InvalidArgs : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ArgReader {
 public:
  ArgReader(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  // A JSON string.
  std::string text(std::string_view name) const;
  // A JSON string, or null; a missing member counts as null.
  std::optional<std::string> text_or_null(std::string_view name) const;
  // A JSON integer from 0 to 65535.
  std::uint16_t u16(std::string_view name) const;

 private:
  const nlohmann::json* member(std::string_view name) const;
  [[noreturn]] void fail(std::string_view name, const std::string& description) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace zorv
