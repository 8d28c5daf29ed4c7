#include "args.hpp"

#include "text.hpp"

namespace zorv {
namespace {

// A bad text value comes back cut to this many characters, so that a huge one is not echoed whole.
constexpr std::size_t ECHOED_CHARACTERS = 40;

std::string echoed_text(const std::string& value) {
  const std::string shown = text::first_code_points(value, ECHOED_CHARACTERS);
  return nlohmann::json(shown).dump() + (shown.size() < value.size() ? "…" : "");
}

// Describes a JSON value the way the decoding errors name it: integer `5`, string "a", null…
std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + v.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + echoed_text(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

}  // namespace

const nlohmann::json* ArgReader::member(std::string_view name) const {
  if (!args_.is_object()) return nullptr;
  const auto it = args_.find(name);
  return it == args_.end() ? nullptr : &*it;
}

std::unexpected<std::string> ArgReader::invalid(std::string_view name, const std::string& description) const {
  return failure("invalid args `" + std::string{name} + "` for command `" + std::string{command_} +
                 "`: " + description);
}

Result<std::string> ArgReader::text(std::string_view name) const {
  const nlohmann::json* v = member(name);
  if (!v) return invalid(name, "missing required key " + std::string{name});
  if (!v->is_string()) return invalid(name, "invalid type: " + describe(*v) + ", expected a string");
  return v->get<std::string>();
}

Result<std::optional<std::string>> ArgReader::text_or_null(std::string_view name) const {
  const nlohmann::json* v = member(name);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) return invalid(name, "invalid type: " + describe(*v) + ", expected a string or null");
  return v->get<std::string>();
}

Result<std::uint16_t> ArgReader::u16(std::string_view name) const {
  const nlohmann::json* v = member(name);
  if (!v) return invalid(name, "missing required key " + std::string{name});
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= 0xFFFF) return v->get<std::uint16_t>();
  if (v->is_number_integer()) return invalid(name, "invalid value: " + describe(*v) + ", expected u16");
  return invalid(name, "invalid type: " + describe(*v) + ", expected u16");
}

}  // namespace zorv
