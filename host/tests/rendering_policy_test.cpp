/*
 * Checks how choose_acceleration_policy picks a WebKit acceleration policy from an override text
 * and a GL renderer name. A table pairs these inputs with the expected policy, and one loop runs
 * each row with a probe that supplies the renderer and counts its calls. A row therefore tests
 * both the choice and whether the renderer was looked at to reach it.
 */
#include "platform/linux/rendering_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorv::platform::linux {
namespace {

constexpr auto WITH_GL = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
constexpr auto WITHOUT_GL = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;

struct Case {
  const char* name;
  // An empty string is a separate case from null: the variable is set but forces nothing, so the
  // renderer still decides.
  const char* override_value;  // null: the variable is unset
  std::optional<std::string> renderer;
  WebKitHardwareAccelerationPolicy expected;
  bool probed;  // whether the renderer is looked at
};

TEST(RenderingPolicy, ChoosesFromTheOverrideThenTheRenderer) {
  // Some names mix hints. The AMD one contains "LLVM 15.0.6" yet is hardware, so a loose match on
  // LLVM would wrongly turn GL off. The zink one starts like a Vulkan driver, but the llvmpipe
  // inside it makes it software.
  const std::vector<Case> cases{
      {"no GL at all", nullptr, std::nullopt, WITHOUT_GL, true},
      {"llvmpipe", nullptr, "llvmpipe (LLVM 15.0.6, 256 bits)", WITHOUT_GL, true},
      {"softpipe", nullptr, "softpipe", WITHOUT_GL, true},
      {"old Mesa software", nullptr, "Mesa DRI Software Rasterizer", WITHOUT_GL, true},
      {"swrast", nullptr, "Gallium 0.4 on swrast", WITHOUT_GL, true},
      {"zink over lavapipe", nullptr, "zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))",
       WITHOUT_GL, true},
      {"SwiftShader", nullptr, "Google SwiftShader", WITHOUT_GL, true},
      {"Intel", nullptr, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", WITH_GL, true},
      {"AMD", nullptr, "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", WITH_GL, true},
      {"NVIDIA", nullptr, "NVIDIA GeForce GTX 1660/PCIe/SSE2", WITH_GL, true},
      {"virgl in a virtual machine", nullptr, "virgl (Mesa Intel(R) Xe Graphics (TGL GT2))", WITH_GL, true},
      {"empty override", "", "llvmpipe (LLVM 15.0.6, 256 bits)", WITHOUT_GL, true},
      {"forced on over software", "on", "llvmpipe (LLVM 15.0.6, 256 bits)", WITH_GL, false},
      {"forced on without GL", "on", std::nullopt, WITH_GL, false},
      {"forced off over hardware", "off", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", WITHOUT_GL, false},
      {"override in capitals", "OFF", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", WITHOUT_GL, false},
      {"unknown override, hardware", "yes", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", WITH_GL, true},
      {"unknown override, software", "1", "llvmpipe (LLVM 15.0.6, 256 bits)", WITHOUT_GL, true},
  };
  for (const Case& c : cases) {
    int probes = 0;
    const auto probe = [&] {
      ++probes;
      return c.renderer;
    };
    // This call has to come before the count is read. A recognised override must leave the count
    // at 0; otherwise exactly one probe is allowed, even when it finds no renderer.
    EXPECT_EQ(choose_acceleration_policy(c.override_value, probe), c.expected) << c.name;
    EXPECT_EQ(probes, c.probed ? 1 : 0) << c.name;
  }
}

}  // namespace
}  // namespace zorv::platform::linux
