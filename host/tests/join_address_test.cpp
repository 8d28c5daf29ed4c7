#include "join_address.hpp"

#include <gtest/gtest.h>

namespace zorv {
namespace {

TEST(JoinAddress, AcceptsFourOctetsAndAPort) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"203.0.113.24:7777", true},
      {"0.0.0.0:1", true},
      {"255.255.255.255:65535", true},
      {"256.0.0.1:7777", false},
      {"1.2.3:7777", false},
      {"1.2.3.4", false},
      {"1.2.3.4:", false},
      {"1.2.3.4:65536", false},
      {"1.2.3.4:123456", false},
      {"1.2.3.4:77a", false},
      {"0001.2.3.4:1", false},
      {" 1.2.3.4:1", false},
      {"", false},
      {"a.b.c.d:1", false},
      {"1.2.3.4:1 ", false},
  };
  for (const auto& [address, ok] : cases) EXPECT_EQ(is_join_address(address), ok) << address;
}

}  // namespace
}  // namespace zorv
