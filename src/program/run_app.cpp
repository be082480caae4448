/*
 * Sets up the shell builder, creates the application context on a thread with an 8 MiB stack, then
 * gives control to `builder.run`. Each return from here is a failed start with the same exit code.
 */
#include "program/run_app.h"

#include <cstdio>
#include <optional>

#include "app/app_state.h"
#include "app/commands.h"
#include "platform/desktop.h"
#include "platform/thread.h"
#include "runtime/heap.h"
#include "shell/shell.h"

namespace zarnix {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr int kStartFailure = 101;

}  // namespace

int run_app() {
  runtime::set_heap_policy();
  shell::Builder builder;
  builder.single_instance(on_second_instance);
  builder.setup([](std::shared_ptr<AppHandle> handle) -> Result<CommandContext> {
    ZX_TRY(AppStatePtr state, setup_app(handle, AppServices{Settings{}, platform::system_desktop()}));
    // Filled before the return statement, whose braces move `state` away.
    AppServices services{state->settings, state->desktop};
    return CommandContext{std::move(state), std::move(handle), std::move(services)};
  });
  builder.invoke_handler(dispatch_command);

  std::optional<Result<shell::Context>> context;
  if (!platform::run_with_stack(kContextStackBytes, [&] { context = shell::build_context(); })) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return kStartFailure;
  }
  // Once `run_with_stack` has succeeded the optional is filled, so this tests the result inside
  // it, not whether the thread ran.
  if (!*context) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n",
                 context->error().text.c_str());
    return kStartFailure;
  }

  Failure failed = builder.run(std::move(**context));
  std::fprintf(stderr, "Zarnix failed to start: %s\n", failed.text.c_str());
  return kStartFailure;
}

}  // namespace zarnix
