// Handing work to the GTK main thread, where every call into GTK and WebKit
// must happen.
#pragma once

#include <functional>

namespace zarnix::shell {

// Marks the calling thread as the main thread; the shell calls it once, first.
void mark_main_thread();
bool on_main_thread();

// Queues `task` on the main loop, from any thread. Tasks run in the order
// they were posted; a task that throws is reported on standard error.
void post_to_main(std::function<void()> task);

}  // namespace zarnix::shell
