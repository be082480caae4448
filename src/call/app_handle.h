// The shell's application handle as the core sees it. The desktop shell and
// zarnix-testhost each implement it; the core never includes GTK or WebKit.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zarnix {

class AppWindow {
 public:
  virtual ~AppWindow() = default;
  // Each request is carried out in the order sent; failures are ignored.
  virtual void unminimize() = 0;
  virtual void show() = 0;
  virtual void set_focus() = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Delivers an event to the page's listeners; callable from any thread; a
  // failure to deliver is ignored. Ordered, so a payload keeps its record's key order.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // The window with this label, or none.
  virtual std::shared_ptr<AppWindow> window(std::string_view label) = 0;
  // Runs the shell's exit clean-up, then ends the process. Callable from any thread.
  virtual void exit(int code) = 0;
};

}  // namespace zarnix
