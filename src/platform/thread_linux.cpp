/*
 * Runs the caller's function on a pthread and joins it before returning, which is what lets
 * `trampoline` receive `body` by address.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <cstring>

namespace zarnix::platform {
namespace {

void* trampoline(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

Result<void> run_with_stack(std::size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return fail(std::strerror(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  // Skipped when the size was refused; either error is reported only after the attributes are
  // destroyed.
  if (rc == 0) rc = pthread_create(&thread, &attr, trampoline, &body);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(std::strerror(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace zarnix::platform
