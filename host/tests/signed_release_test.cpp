#include "update/signed_release.hpp"

#include <gtest/gtest.h>

namespace zorv::update {
namespace {

TEST(SignedRelease, ReadsVersionTargetAndKindInAnyOrder) {
  struct Case {
    std::string comment;
    SignedRelease expected;
  };
  const Case cases[] = {
      {"zorv-launcher version=0.5.0 target=linux-x86_64 kind=makeself",
       {"0.5.0", "linux-x86_64", "makeself"}},
      {"zorv-launcher target=windows-x86_64 version=1.0.0-rc.1",
       {"1.0.0-rc.1", "windows-x86_64", std::nullopt}},
      {"zorv-launcher version=0.5.0 built=2026-12-14 target=linux-x86_64",
       {"0.5.0", "linux-x86_64", std::nullopt}},
  };
  for (const Case& c : cases) {
    const auto release = parse_signed_release(c.comment);
    ASSERT_TRUE(release) << c.comment;
    EXPECT_EQ(release->version, c.expected.version);
    EXPECT_EQ(release->target, c.expected.target);
    EXPECT_EQ(release->kind, c.expected.kind);
  }
}

TEST(SignedRelease, RefusesCommentsOfAnotherForm) {
  for (const char* comment : {
           "",
           "timestamp:1765700000\tfile:zorv-launcher-0.5.0-linux-x86_64.run\thashed",
           "zorv-launcher",
           "zorv-launcher version=0.5.0",
           "zorv-launcher target=linux-x86_64",
           "zorv-launcher version= target=linux-x86_64",
           "zorv-launcher version=0.5.0 version=9.9.9 target=linux-x86_64",
           "zorv-launcher version=0.5.0  target=linux-x86_64",
           "zorv-launcher version=0.5.0 target=linux-x86_64 stray",
           "ZORV-LAUNCHER version=0.5.0 target=linux-x86_64",
           "other-program version=0.5.0 target=linux-x86_64",
       }) {
    EXPECT_FALSE(parse_signed_release(comment)) << comment;
  }
}

}  // namespace
}  // namespace zorv::update
