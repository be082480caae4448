/*
 * Fills one Context from the config constants and the embedded assets, or fails when the start
 * page is missing.
 */
#include "assets/assets.h"
#include "config/config.h"
#include "shell/shell.h"

namespace zarnix::shell {

Result<Context> build_context() {
  // Checked before anything is filled in, so the caller gets either a complete Context or an
  // error.
  if (!assets::find("/index.html")) return fail("the embedded front end has no /index.html");
  Context context;
  context.identifier = config::kIdentifier;
  context.program = config::kPackageName;
  context.window = WindowConfig{config::kWindowLabel,    config::kWindowTitle,
                                config::kWindowWidth,    config::kWindowHeight,
                                config::kWindowMinWidth, config::kWindowMinHeight};
  context.entry_path = "/";
  context.content_security_policy = assets::content_security_policy();
  return context;
}

}  // namespace zarnix::shell
