#include "app/run_app.h"

#include <malloc.h>

#include <cstdio>
#include <optional>

#include "app/app_state.h"
#include "app/commands.h"
#include "platform/desktop.h"
#include "platform/thread.h"
#include "runtime/pool.h"
#include "shell/shell.h"

namespace zarnix {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr int kStartFailure = 101;
// Pool threads come and go in bursts (icons, feeds); an arena per thread would
// keep each burst's freed pages. Two arenas keep contention low enough.
constexpr int kMallocArenas = 2;
// Large buffers (answers, the catalogue's texts, downloads' blocks) are mapped
// on their own and given back when freed. Left to itself, malloc raises this
// bound to the largest block freed so far, and later blocks of that size are
// carved from the arenas, whose freed pages stay dirty.
constexpr int kMmapThreshold = 128 * 1024;

}  // namespace

int run_app() {
  ::mallopt(M_ARENA_MAX, kMallocArenas);
  ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  // A burst of background work (start-up, a synchronisation) frees most of
  // what it built; its pages go back when the burst ends.
  for (runtime::TaskPool* pool : {&runtime::tasks(), &runtime::blocking()})
    pool->set_when_idle([] { ::malloc_trim(0); });
  shell::Builder builder;
  builder.single_instance(on_second_instance);
  builder.setup([](std::shared_ptr<AppHandle> handle) {
    return setup_app(std::move(handle), AppServices{Settings{}, platform::system_desktop()});
  });
  builder.invoke_handler(dispatch_command);

  std::optional<Result<shell::Context>> context;
  if (!platform::run_with_stack(kContextStackBytes, [&] { context = shell::build_context(); })) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return kStartFailure;
  }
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
