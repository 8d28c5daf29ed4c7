#include "host_language.hpp"

#include <gtest/gtest.h>

namespace zorv {
namespace {

TEST(HostLanguage, IsMongolianOnlyForAMongolianLocale) {
  struct Case {
    const char* locale;
    Language language;
  };
  const Case cases[] = {
      {"mn_MN.UTF-8", Language::mongolian},
      {"mn_MN", Language::mongolian},
      {"mn", Language::mongolian},
      {"mn-Cyrl-MN", Language::mongolian},
      {"mn@latin", Language::mongolian},
      {"en_US.UTF-8", Language::english},
      {"ru_RU.UTF-8", Language::english},
      {"C", Language::english},
      {"C.UTF-8", Language::english},
      {"POSIX", Language::english},
      {"", Language::english},
      // Other languages whose codes begin with the same letters.
      {"mni_IN", Language::english},
      {"mnw_MM", Language::english},
      {"cmn_TW", Language::english},
  };
  for (const Case& c : cases) EXPECT_EQ(language_of_locale(c.locale), c.language) << c.locale;
}

}  // namespace
}  // namespace zorv
