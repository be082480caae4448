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
};

// The switches first, then the device nodes, then EGL's devices.
GlProbe detect_renderer(const EnvLookup& env, const std::filesystem::path& dev = "/dev");

// While it lives, EGL finds no vendor library. EGL reads its vendor list once,
// at its first call, and the window's creation makes one: inside this scope
// that keeps the software renderer and its compiler library (some 8 MB of
// private pages) out of a process that draws without GL. The environment is
// as it was once the scope ends, so the page's processes started later load
// EGL as usual.
class EglHidden {
 public:
  EglHidden();
  ~EglHidden();
  EglHidden(const EglHidden&) = delete;
  EglHidden& operator=(const EglHidden&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace zarnix::shell
