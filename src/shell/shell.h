// The desktop shell: one GTK window hosting a WebKit view of the embedded
// front end, the page's bridge to the command handler, events to the page and
// the single-instance guard. The shell holds no product logic; GTK and WebKit
// stay inside src/shell.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "call/call.h"
#include "util/result.h"

namespace zarnix::shell {

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
};

// The packaged configuration the shell is built from.
struct Context {
  std::string identifier;  // names the single-instance guard's files
  std::string program;     // program name for the desktop (WM class, data folders)
  WindowConfig window;
  std::string entry_path;  // the page the window opens
  std::string content_security_policy;
};

// Builds the context from the compiled-in configuration and the asset table.
Result<Context> build_context();

using SecondInstanceHook =
    std::function<void(AppHandle&, const std::vector<std::string>& args, const std::string& cwd)>;
// Builds, once the window is up, what every call is handled with.
using SetupHook = std::function<Result<CommandContext>(std::shared_ptr<AppHandle>)>;
using CommandHandler = std::function<bool(CommandCall&, const CommandContext&)>;

class Builder {
 public:
  Builder& single_instance(SecondInstanceHook hook);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);

  // Builds the shell and drives its event loop; the process ends when the
  // loop stops (or on AppHandle::exit). A later start of the program ends
  // here with exit code 0. Comes back only when the shell cannot be built or
  // run, with the description of what failed.
  Failure run(Context context);

 private:
  SecondInstanceHook second_instance_;
  SetupHook setup_;
  CommandHandler handler_;
};

}  // namespace zarnix::shell
