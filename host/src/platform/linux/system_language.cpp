// The first of the languages the user's environment asks for (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG, as gettext reads them).
#include "platform/system_language.hpp"

#include <glib.h>

namespace zorv::platform {

Language system_language() {
  static const Language language = [] {
    const gchar* const* names = g_get_language_names();
    return names && names[0] ? language_of_locale(names[0]) : Language::english;
  }();
  return language;
}

}  // namespace zorv::platform
