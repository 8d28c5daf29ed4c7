// Prints the page side of the command bridge as a platform injects it ("linux" or "windows"),
// for bridge_script.test.mjs to run in Node with doubles of each web view's channel.
#include <iostream>
#include <string>

#include "bridge/page_script.hpp"
#include "platform/linux/bridge_transport.hpp"
#include "platform/windows/bridge_transport.hpp"

int main(int argc, char** argv) {
  const std::string platform = argc == 2 ? argv[1] : "";
  if (platform == "linux") {
    std::cout << zorv::page_bridge_script(zorv::platform::linux::BRIDGE_TRANSPORT);
  } else if (platform == "windows") {
    std::cout << zorv::page_bridge_script(zorv::platform::windows::BRIDGE_TRANSPORT);
  } else {
    std::cerr << "usage: print_bridge_script linux|windows\n";
    return 2;
  }
  return 0;
}
