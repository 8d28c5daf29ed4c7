// The language of the host's own words to the player: its dialogs and the question about a page
// that does not answer. The system's language decides, once per process: Mongolian where the
// system speaks it, English everywhere else. The page keeps its own choice, which the host cannot
// read. What goes to the standard error stream is always English.
#pragma once

#include <string_view>

namespace zorv {

enum class Language { english, mongolian };

// The language of a locale name as POSIX or BCP 47 writes it: "mn_MN.UTF-8", "mn-Cyrl-MN", "mn"
// are Mongolian; "en_US.UTF-8", "C", "mni_IN" (Manipuri) and an empty name are not.
Language language_of_locale(std::string_view name);

}  // namespace zorv
