#include "platform/linux/gl_renderer.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace zorv::platform::linux {
namespace {

constexpr unsigned GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER
using GetGlString = const unsigned char* (*)(unsigned);

// A GPU that the web process can draw with shows as a DRM render node.
bool has_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

bool has_extension(const char* extensions, std::string_view name) {
  const std::string_view list = extensions ? extensions : "";
  for (std::size_t start = 0; start < list.size();) {
    const std::size_t end = std::min(list.find(' ', start), list.size());
    if (list.substr(start, end - start) == name) return true;
    start = end + 1;
  }
  return false;
}

// The display WebKit's web process draws on: Mesa's surfaceless platform where there is one
// (it picks the render device as WebKit does), else EGL's default display.
EGLDisplay render_display() {
  const char* client_extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display && has_extension(client_extensions, "EGL_MESA_platform_surfaceless")) {
    return get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

// GL_RENDERER read in a GLES 2 context current on a 1x1 off-screen surface of `display`.
std::optional<std::string> renderer_of(EGLDisplay display) {
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                      EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config;
  EGLint configs = 0;
  if (!eglBindAPI(EGL_OPENGL_ES_API) || !eglChooseConfig(display, config_attributes, &config, 1, &configs) ||
      configs < 1) {
    return std::nullopt;
  }
  const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surface_attributes);
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
  std::optional<std::string> renderer;
  auto get_string = reinterpret_cast<GetGlString>(eglGetProcAddress("glGetString"));
  if (surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT && get_string &&
      eglMakeCurrent(display, surface, surface, context)) {
    if (const unsigned char* name = get_string(GL_RENDERER_NAME))
      renderer = reinterpret_cast<const char*>(name);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
  if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
  return renderer;
}

}  // namespace

std::optional<std::string> probe_gl_renderer() {
  if (!has_render_node()) return std::nullopt;
  EGLDisplay display = render_display();
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return std::nullopt;
  std::optional<std::string> renderer = renderer_of(display);
  // The display stays initialized: EGL hands out one display per platform, which WebKit may
  // hold too, and terminating it would pull it from under WebKit.
  eglReleaseThread();
  return renderer;
}

}  // namespace zorv::platform::linux
