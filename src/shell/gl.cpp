/*
 * Decides whether GL renders in software and applies that to GTK, the web context and the view
 * settings. detect_renderer tries the cheap evidence first and asks EGL last, recording in the
 * GlProbe whether EGL was used. The functions at the end read that probe: without_gl() guards the
 * temporary environment switches, while software() alone turns acceleration off.
 */
#include "shell/gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <string_view>

namespace zarnix::shell {
namespace {

// Matches whole space-separated words. Looking for "ab" in "abc ab", the hit at 0 is followed by
// 'c' and rejected; the search resumes at 2 and accepts the hit at 4, which ends the list.
bool has_word(std::string_view list, std::string_view word) {
  size_t at = 0;
  while ((at = list.find(word, at)) != std::string_view::npos) {
    const bool starts = at == 0 || list[at - 1] == ' ';
    const size_t end = at + word.size();
    if (starts && (end == list.size() || list[end] == ' ')) return true;
    at = end;
  }
  return false;
}

bool is_true(const char* value) {
  if (!value) return false;
  std::string_view v = value;
  return v == "1" || v == "true" || v == "yes" || v == "y";
}

}  // namespace

bool software_gl_forced(const EnvLookup& env) {
  if (is_true(env("LIBGL_ALWAYS_SOFTWARE"))) return true;
  const char* gallium = env("GALLIUM_DRIVER");
  if (!gallium) return false;
  std::string_view driver = gallium;
  return driver == "llvmpipe" || driver == "softpipe" || driver == "swr";
}

GlRenderer renderer_from_devices(const std::vector<std::string>& device_extensions) {
  // Needed before all_of, which is true for an empty range and would report Software with no
  // device seen.
  if (device_extensions.empty()) return GlRenderer::Unknown;
  const bool all_software =
      std::all_of(device_extensions.begin(), device_extensions.end(), [](const std::string& list) {
        return has_word(list, "EGL_MESA_device_software");
      });
  return all_software ? GlRenderer::Software : GlRenderer::Hardware;
}

std::vector<std::string> egl_device_extensions() {
  // Client extensions are queried without a display; null means EGL cannot list them.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!client || !has_word(client, "EGL_EXT_device_enumeration") ||
      !has_word(client, "EGL_EXT_device_query"))
    return {};
  auto query_devices =
      reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
      eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!query_devices || !query_string) return {};
  std::array<EGLDeviceEXT, 32> devices{};
  EGLint count = 0;
  if (!query_devices(static_cast<EGLint>(devices.size()), devices.data(), &count)) return {};
  std::vector<std::string> lists;
  for (EGLint i = 0; i < count; ++i) {
    const char* list = query_string(devices[i], EGL_EXTENSIONS);
    // A device without a list keeps its place as "", so renderer_from_devices counts it as not
    // software.
    lists.emplace_back(list ? list : "");
  }
  return lists;
}

bool has_gpu_node(const std::filesystem::path& dev) {
  auto any_named = [](const std::filesystem::path& dir, auto&& accepts) {
    std::error_code ec;
    // The error_code forms do not throw for a missing or unreadable directory; the loop ends and
    // the answer is false.
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      if (accepts(it->path().filename().string())) return true;
    return false;
  };
  // Needs at least one digit and nothing else after the prefix: "nvidia0" passes, "nvidia" and
  // "nvidiactl" do not.
  auto numbered = [](std::string_view name, std::string_view prefix) {
    return name.size() > prefix.size() && name.starts_with(prefix) &&
           std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return any_named(dev / "dri", [&](const std::string& name) {
           return numbered(name, "renderD") || numbered(name, "card");
         }) ||
         any_named(dev, [&](const std::string& name) { return numbered(name, "nvidia"); });
}

GlProbe detect_renderer(const EnvLookup& env, const std::filesystem::path& dev) {
  if (software_gl_forced(env)) return {GlRenderer::Software, false};
  if (!has_gpu_node(dev)) return {GlRenderer::Software, false};
  // asked_egl is true even if EGL reports Software. Acceleration then goes off, but without_gl()
  // stays false and the environment switches are not used.
  return {renderer_from_devices(egl_device_extensions()), true};
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  // Copied before setenv can invalidate the pointer. An unset variable leaves saved_ empty, so the
  // destructor unsets it instead of restoring "".
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  ::setenv(name_.c_str(), value, 1);
}

ScopedEnv::~ScopedEnv() {
  if (saved_)
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

bool init_gtk_for(const GlProbe& gl) {
  // Lives until the function returns, so the switch covers the whole of gtk_init_check and is
  // undone right after.
  std::optional<ScopedEnv> no_gdk_gl;
  if (gl.without_gl()) no_gdk_gl.emplace(kGdkGl, kGdkGlOff);
  return gtk_init_check(nullptr, nullptr);
}

WebKitWebContext* default_web_context_for(const GlProbe& gl) {
  std::optional<ScopedEnv> no_egl;
  if (gl.without_gl()) no_egl.emplace(kEglVendorFiles, kNoEglVendors);
  // The default context is created on the first such call, so the switch helps only if nothing has
  // asked for it earlier.
  return webkit_web_context_get_default();
}

void apply_acceleration_policy(WebKitSettings* settings, const GlProbe& gl) {
  // Hardware and Unknown both leave WebKit's own policy untouched.
  if (gl.software())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace zarnix::shell
