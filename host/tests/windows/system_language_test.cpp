// Which Windows display languages the launcher's own texts follow in Mongolian.
#include <gtest/gtest.h>

#include "platform/windows/ui_language.hpp"

namespace zorv {
namespace {

using platform::windows::language_of_ui_language;

TEST(SystemLanguage, IsMongolianForEveryMongolianDisplayLanguage) {
  struct Case {
    const char* name;
    LANGID ui_language;
    Language language;
  };
  const Case cases[] = {
      {"mn-MN (Cyrillic)", MAKELANGID(LANG_MONGOLIAN, SUBLANG_MONGOLIAN_CYRILLIC_MONGOLIA),
       Language::mongolian},
      {"mn-Mong-CN", MAKELANGID(LANG_MONGOLIAN, SUBLANG_MONGOLIAN_PRC), Language::mongolian},
      {"mn-Mong-MN", 0x0C50, Language::mongolian},
      {"mn-Cyrl", 0x7850, Language::mongolian},
      {"mn, neutral", MAKELANGID(LANG_MONGOLIAN, SUBLANG_NEUTRAL), Language::mongolian},
      {"en-US", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), Language::english},
      {"ru-RU", MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA), Language::english},
      {"zh-CN", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), Language::english},
      {"neutral", LANG_NEUTRAL, Language::english},
  };
  for (const Case& c : cases) EXPECT_EQ(language_of_ui_language(c.ui_language), c.language) << c.name;
}

}  // namespace
}  // namespace zorv
