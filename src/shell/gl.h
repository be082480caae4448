// Whether GL renders in software on this machine. WebKit's compositor under a
// software renderer spends its start compiling shaders for composited layers;
// there the shell draws without hardware acceleration, and keeps it wherever
// a GPU can render.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;

namespace zarnix::shell {

enum class GlRenderer { Software, Hardware, Unknown };

using EnvLookup = std::function<const char*(const char*)>;

// Mesa's own switches that force a software renderer.
bool software_gl_forced(const EnvLookup& env);

// From the extension lists of the EGL devices: software when every device is
// Mesa's software one, unknown when there is none.
GlRenderer renderer_from_devices(const std::vector<std::string>& device_extensions);

// The extension lists of the EGL devices. Enumerating loads no driver and
// opens no display, so it costs the process next to nothing.
std::vector<std::string> egl_device_extensions();

// Whether dev holds a node a GPU renders through (dri/renderD*, dri/card*,
// nvidia0...). Without one, GL can only render in software.
bool has_gpu_node(const std::filesystem::path& dev = "/dev");

struct GlProbe {
  GlRenderer renderer = GlRenderer::Unknown;
  bool asked_egl = false;  // the answer came from EGL, which is loaded now

  bool software() const { return renderer == GlRenderer::Software; }
  // Known without EGL, so the process need not load a GL driver at all.
  bool without_gl() const { return software() && !asked_egl; }
};

// The switches first, then the device nodes, then EGL's devices.
GlProbe detect_renderer(const EnvLookup& env, const std::filesystem::path& dev = "/dev");

// Sets an environment variable while it lives; puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// A process that draws without GL still loads a GL driver at two moments, and
// Mesa's software one brings LLVM, some 8 MB of private pages. Each switch
// below is set for its moment only, so processes started later (the page's)
// see the environment as it was.
// GDK, opening an X display that no GTK program has opened yet, asks GLX for
// the visual GL would want; GDK_GL=disable skips that.
inline constexpr const char* kGdkGl = "GDK_GL";
inline constexpr const char* kGdkGlOff = "disable";
// WebKit asks EGL for a display as it creates the web context. EGL reads its
// vendor list once, at its first call: an unreadable list leaves it empty.
inline constexpr const char* kEglVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
inline constexpr const char* kNoEglVendors = "/dev/null";

// How a window draws on this machine, in the order a program meets it: GTK's
// display, the web context, each web view's settings. Any GTK + WebKit
// window that follows these draws as the app's does.
bool init_gtk_for(const GlProbe& gl);
WebKitWebContext* default_web_context_for(const GlProbe& gl);
// Hardware acceleration off where GL renders in software.
void apply_acceleration_policy(WebKitSettings* settings, const GlProbe& gl);

}  // namespace zarnix::shell
