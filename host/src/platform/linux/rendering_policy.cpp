/*
 * Decides whether WebKit composites through GL. apply_rendering_policy passes the environment
 * override and the real probe to choose_acceleration_policy, which takes both as parameters and so
 * can run with other values. A recognised override settles the matter first; otherwise the probed
 * renderer's name is compared with the list of software renderers.
 */
#include "platform/linux/rendering_policy.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "platform/linux/gl_renderer.hpp"

namespace zorv::platform::linux {
namespace {

// Names that software renderers put in GL_RENDERER, in lower case.
constexpr std::array<std::string_view, 5> SOFTWARE_RENDERERS = {"llvmpipe", "softpipe", "swrast",
                                                                "software rasterizer", "swiftshader"};

std::string lower_case(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char above 127 can become.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_software_renderer(std::string_view renderer) {
  const std::string name = lower_case(renderer);
  // Looks for a substring, because renderer strings carry more than the name: "llvmpipe (256
  // bits)" still matches "llvmpipe".
  return std::any_of(SOFTWARE_RENDERERS.begin(), SOFTWARE_RENDERERS.end(),
                     [&](std::string_view software) { return name.find(software) != std::string::npos; });
}

}  // namespace

WebKitHardwareAccelerationPolicy choose_acceleration_policy(const char* override_value,
                                                            const GlRendererProbe& probe) {
  // Null and empty both become "", which means no override and no warning. "ON" and "On" count as
  // "on".
  const std::string forced = override_value ? lower_case(override_value) : "";
  if (forced == "on") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  if (forced == "off") return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  if (!forced.empty()) {
    std::cerr << GPU_OVERRIDE_VARIABLE << "=" << override_value
              << " is neither on nor off; the GL renderer decides the compositing" << std::endl;
  }
  const std::optional<std::string> renderer = probe();
  return renderer && !is_software_renderer(*renderer) ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                      : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

void apply_rendering_policy(WebKitSettings* settings) {
  webkit_settings_set_hardware_acceleration_policy(
      settings, choose_acceleration_policy(std::getenv(GPU_OVERRIDE_VARIABLE), probe_gl_renderer));
}

}  // namespace zorv::platform::linux
