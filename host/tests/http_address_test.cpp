// Addresses for the HTTP transfer: references resolved as RFC 3986 does, and what counts as an
// address a request can go to.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "http/address.hpp"

namespace zorv::http {
namespace {

std::string resolved(const std::string& base, const std::string& reference) {
  return compose_address(resolve(split_address(base), split_address(reference)));
}

// The examples of RFC 3986, section 5.4, against its base address; fragments are dropped.
TEST(HttpAddress, ResolvesReferencesAsTheStandardDoes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q"},
      {"g#s", "http://a/b/c/g"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"HTTPS://B/c", "https://B/c"},
  };
  for (const auto& [reference, expected] : cases) {
    EXPECT_EQ(resolved("http://a/b/c/d;p?q", reference), expected) << reference;
  }
}

// A ".." takes away the segment before it and the "/" before that, if there is one: also a first
// segment, in a path that does not start with "/".
TEST(HttpAddress, RemovesAFirstSegmentThatDotDotFollows) {
  const std::vector<std::vector<std::string>> cases = {
      // base, reference, resolved
      {"http://a/b", "g:h/../i", "g:/i"},
      {"http://a/b", "g:h/..", "g:/"},
      {"http://a/b", "https:a/./b/../../c", "https:/c"},
      {"g:h", "a/../b", "g:/b"},
      {"http://a/b", "http://c/d/../../e", "http://c/e"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(resolved(row[0], row[1]), row[2]) << row[0] << " + " << row[1];
  }
}

TEST(HttpAddress, TellsWhetherAnAddressNamesAServer) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://127.0.0.1:3262/download/latest.json", true},
      {"https://example.org", true},
      {"http://user:secret@localhost:8080/", true},
      {"http://[::1]:8080/x", true},
      {"http://localhost:/x", true},
      {"http:///path", false},
      {"http://:80/path", false},
      {"http://localhost:0/", false},
      {"http://localhost:65536/", false},
      {"http://localhost:80a/", false},
      {"http://[::1/x", false},
      {"http://[]/x", false},
      {"http://[::1]x/", false},
      {"http://local]host/", false},
      {"http://localhost/a b", false},
      {"http://localhost/a\r\nHost: b", false},
      {"/relative/only", false},
  };
  for (const auto& [address, names] : cases) {
    EXPECT_EQ(names_a_server(split_address(address)), names) << address;
  }
}

}  // namespace
}  // namespace zorv::http
