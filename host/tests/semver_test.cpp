/*
 * Checks parse_semver and the comparison operators of SemVer. The ordering tests turn texts into
 * versions through one helper and compare the results, while the last two tests look only at
 * whether a text is accepted. Together they fix the rules at the edges: numeric against
 * alphanumeric identifiers, build metadata, leading zeros and the largest version number.
 */
#include "update/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv::update {
namespace {

// A text that fails to parse marks the test as failed but yields a default SemVer, so the
// remaining comparisons still run.
SemVer parsed(const std::string& text) {
  const auto version = parse_semver(text);
  EXPECT_TRUE(version) << text;
  return version.value_or(SemVer{});
}

TEST(SemVer, OrdersVersionsByPrecedence) {
  // Each version ranks strictly below the next.
  const std::vector<std::string> ascending{
      "0.4.8",
      "0.4.9",
      "0.4.10",
      "0.10.0",
      "1.0.0-0",
      "1.0.0-9",
      "1.0.0-10",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.1",
      "1.1.0",
      "2.0.0",
      "18446744073709551615.0.0",
  };
  // Compares neighbours only, 18 pairs for the 19 versions, and in both directions. A new version
  // must therefore go at its exact rank in the list.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const SemVer lower = parsed(ascending[i]);
    const SemVer higher = parsed(ascending[i + 1]);
    EXPECT_LT(lower, higher) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(higher, lower) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(SemVer, IgnoresBuildMetadata) {
  EXPECT_EQ(parsed("1.0.0+20130313144700"), parsed("1.0.0"));
  EXPECT_EQ(parsed("1.0.0-beta+exp.sha.5114f85"), parsed("1.0.0-beta+other"));
  EXPECT_LT(parsed("1.0.0-rc.1+build.9"), parsed("1.0.0+build.1"));
}

TEST(SemVer, ComparesLongNumericIdentifiersByValue) {
  // Twenty nines do not fit in 64 bits, so these identifiers cannot be compared as plain integers.
  // Comparing them as text would also fail, since "1" sorts before "9"; the longer number has to
  // win.
  EXPECT_LT(parsed("1.0.0-99999999999999999999"), parsed("1.0.0-100000000000000000000"));
  // A numeric identifier ranks below an alphanumeric one, however large it is.
  EXPECT_LT(parsed("1.0.0-99999999999999999999"), parsed("1.0.0-a"));
}

TEST(SemVer, RejectsTextsThatAreNotVersions) {
  for (const std::string text : {"",
                                 "1",
                                 "1.0",
                                 "1.0.0.0",
                                 "v1.0.0",
                                 " 1.0.0",
                                 "1.0.0 ",
                                 "01.0.0",
                                 "1.02.0",
                                 "1.0.0-",
                                 "1.0.0-01",
                                 "1.0.0-alpha..1",
                                 "1.0.0-al_pha",
                                 "1.0.0+",
                                 "1.0.0+a..b",
                                 "1.0.0+é",
                                 "-1.0.0",
                                 "1.-1.0",
                                 "a.b.c",
                                 "18446744073709551616.0.0",
                                 "1.0.0-alpha+"}) {
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  }
}

// The hyphen in "0-1" makes the identifier alphanumeric, so its zero is allowed, whereas the
// purely numeric "01" is rejected.
TEST(SemVer, AcceptsLeadingZerosOnlyWhereAllowed) {
  // Alphanumeric pre-release identifiers and build metadata may start with a zero.
  for (const std::string text : {"0.0.0", "1.0.0-0a", "1.0.0-0-1", "1.0.0+001", "1.0.0-x.7.z.92+0.build"}) {
    EXPECT_TRUE(parse_semver(text)) << text;
  }
}

}  // namespace
}  // namespace zorv::update
