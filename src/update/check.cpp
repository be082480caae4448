/*
 * Finds out whether a newer release is offered, asking GitHub first and the mirror only when that
 * fails, and keeps the outcome in the store. One permit covers the lookup, and the store is locked
 * only after an answer is in. A failed lookup leaves the pending update as it was.
 */
#include <tuple>
#include <utility>

#include "runtime/completion.h"
#include "update/mirror/mirror.h"
#include "update/update.h"
#include "util/semver.h"

namespace zarnix::update {

std::string_view to_string(UpdateSource source) {
  return source == UpdateSource::github ? "github" : "modelscope";
}

nlohmann::ordered_json to_json(const UpdateCheck& check) {
  nlohmann::ordered_json out;
  out["source"] = to_string(check.source);
  out["available"] = check.available;
  out["release"] = to_json(check.release);
  return out;
}

Result<UpdateCheck> compare_versions(const Manifest& manifest, std::string_view running,
                                     UpdateSource source) {
  auto offered = semver::parse(manifest.version);
  auto current = semver::parse(running);
  if (!offered || !current) return fail(kManifestInvalid);
  // Compares numbers from left to right, so 1.10.0 is newer than 1.9.9. An equal or older version
  // is still a successful check, with `available` false.
  auto key = [](const semver::Version& v) { return std::tie(v.major, v.minor, v.patch); };
  return UpdateCheck{source, key(*offered) > key(*current), manifest};
}

Result<void> keep_pending_update(store::Store& store, const UpdateCheck& check) {
  // During an install the pending update is neither replaced nor cleared, and the whole check
  // reports this failure.
  if (store.installing) return fail(store::kInstalling);
  if (check.available)
    store.pending_update = check.release;
  else
    store.pending_update.reset();
  return {};
}

Result<UpdateCheck> run_update_check(runtime::AsyncLock& guard, Shared<store::Store>& store,
                                     CheckRoutes routes) {
  // A second check fails at once instead of queueing.
  auto permit = guard.try_lock();
  if (!permit) return fail(kCheckBusy);

  Result<UpdateCheck> result = [&]() -> Result<UpdateCheck> {
    if (auto found = routes.github()) {
      permit->unlock();
      return compare_versions(*found, kRunningVersion, UpdateSource::github);
    }
    // The permit travels with the mirror task and is released when it ends,
    // however long after this check stopped waiting.
    auto task = runtime::run_blocking(
        [mirror = std::move(routes.mirror), held = std::move(*permit)]() -> Result<UpdateCheck> {
          ZX_TRY(Manifest found, mirror());
          return compare_versions(found, kRunningVersion, UpdateSource::modelscope);
        });
    // There are two layers: the outer result tells whether the wait ended with an answer, the
    // inner one whether the mirror succeeded.
    auto answer = task.wait_for(routes.mirror_wait);
    if (answer) {
      if (!*answer) return fail(kGithubUnavailablePrefix + answer->error().text);
      return std::move(*answer);
    }
    // The task still holds the permit after this, so a new check is told it is busy until the task
    // ends.
    if (answer.error() == runtime::WaitEnd::timed_out) return fail(kCheckTimedOut);
    return fail(mirror::kRepositoryUnreadable);
  }();
  if (!result) return result;

  ZX_TRY(auto held, lock_state(store));
  ZX_TRY_VOID(keep_pending_update(*held, *result));
  return result;
}

}  // namespace zarnix::update
