#include "host_language.hpp"

namespace zorv {

Language language_of_locale(std::string_view name) {
  // The language is the name's first part, before a territory, script, code set or modifier.
  const std::string_view code = name.substr(0, name.find_first_of("_-.@"));
  return code == "mn" ? Language::mongolian : Language::english;
}

}  // namespace zorv
