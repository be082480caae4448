// Whether GL renders in software on this machine. WebKit's compositor under a
// software renderer spends its start compiling shaders for composited layers;
// there the shell draws without hardware acceleration, and keeps it wherever
// a GPU can render.
#pragma once

#include <functional>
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

// The switches first, then the devices.
GlRenderer detect_renderer(const EnvLookup& env);

}  // namespace zarnix::shell
