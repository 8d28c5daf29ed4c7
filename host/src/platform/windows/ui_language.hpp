// Which of the host's languages a Windows display language reads as.
#pragma once

#include <windows.h>

#include "host_language.hpp"

namespace zorv::platform::windows {

// Mongolian for every Mongolian display language (Cyrillic of Mongolia, the traditional script
// of China or of Mongolia), English for every other.
Language language_of_ui_language(LANGID ui_language);

}  // namespace zorv::platform::windows
