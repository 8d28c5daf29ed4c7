#include "page_permissions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config.hpp"

namespace zorv {
namespace {

using enum PagePermission;

struct PermissionCase {
  const char* name;
  std::string requesting_uri;
  std::vector<PagePermission> wanted;
  bool granted;
};

const std::string PAGE = std::string{config::START_PAGE};
const std::string ORIGIN = std::string{config::PAGE_ORIGIN};

TEST(PagePermissions, OnlyThePagesOwnMicrophoneIsGrantedAndTheLocalNetworkInADeveloperBuild) {
  const std::vector<PermissionCase> cases = {
      {"the page's microphone", PAGE, {microphone}, true},
      {"the microphone of another page file", ORIGIN + "/other.html#voice", {microphone}, true},
      {"the page's camera", PAGE, {camera}, false},
      {"microphone and camera together", PAGE, {microphone, camera}, false},
      {"camera and microphone together", PAGE, {camera, microphone}, false},
      {"the microphone with screen capture", PAGE, {microphone, other}, false},
      {"notifications, position, clipboard and the like", PAGE, {other}, false},
      {"nothing named", PAGE, {}, false},
      {"the microphone for the website", "http://localhost:3262/", {microphone}, false},
      {"the microphone for a look-alike host", ORIGIN + ".example.org/index.html", {microphone}, false},
      {"the microphone for the bare origin, as WebView2 names it", ORIGIN, {microphone}, true},
      {"the microphone for no document", "", {microphone}, false},
      {"the microphone for a blank document", "about:blank", {microphone}, false},
  };
  for (const PermissionCase& c : cases) {
    EXPECT_EQ(is_permission_granted(c.requesting_uri, c.wanted, true), c.granted) << c.name << ", release";
    EXPECT_EQ(is_permission_granted(c.requesting_uri, c.wanted, false), c.granted) << c.name << ", developer";
  }

  struct LocalNetworkCase {
    const char* name;
    std::string requesting_uri;
    std::vector<PagePermission> wanted;
    bool release;
    bool granted;
  };
  const std::vector<LocalNetworkCase> local = {
      {"a developer build's page", PAGE, {local_network}, false, true},
      {"a developer build's page with its microphone", PAGE, {microphone, local_network}, false, true},
      {"a release build's page", PAGE, {local_network}, true, false},
      {"another origin in a developer build", "http://localhost:3262/", {local_network}, false, false},
      {"with the camera in a developer build", PAGE, {local_network, camera}, false, false},
  };
  for (const LocalNetworkCase& c : local) {
    EXPECT_EQ(is_permission_granted(c.requesting_uri, c.wanted, c.release), c.granted) << c.name;
  }
}

}  // namespace
}  // namespace zorv
