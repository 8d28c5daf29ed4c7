// The language of the user's Windows interface (the display language the user chose).
#include "platform/system_language.hpp"

#include "platform/windows/ui_language.hpp"

namespace zorv::platform {

namespace windows {

Language language_of_ui_language(LANGID ui_language) {
  return PRIMARYLANGID(ui_language) == LANG_MONGOLIAN ? Language::mongolian : Language::english;
}

}  // namespace windows

Language system_language() {
  static const Language language = windows::language_of_ui_language(GetUserDefaultUILanguage());
  return language;
}

}  // namespace zorv::platform
