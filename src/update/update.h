// The update check: is a newer version of the program published, where was
// it found and what is it. GitHub is asked first; any failure there sends the
// check to the ModelScope mirror, which runs on the blocking pool.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "runtime/async_lock.h"
#include "runtime/lock.h"
#include "store/store.h"
#include "update/manifest.h"
#include "util/result.h"

namespace zarnix::update {

inline constexpr const char* kRunningVersion = "0.2.5";
inline constexpr const char* kUpdateTarget = "windows-x64";

inline constexpr const char* kCheckBusy = "正在检查更新，请稍后重试";
inline constexpr const char* kGithubUnavailablePrefix = "GitHub 暂不可用，";
inline constexpr const char* kCheckTimedOut = "检查更新超时，请稍后重试";

enum class UpdateSource { github, modelscope };
std::string_view to_string(UpdateSource source);  // "github" or "modelscope"

struct UpdateCheck {
  UpdateSource source = UpdateSource::github;
  bool available = false;  // the offer is newer than the running version
  Manifest release;        // present also when not available
};

// Keys in the order source, available, release.
nlohmann::ordered_json to_json(const UpdateCheck& check);

// Compares major, minor and patch; equal versions are not available. Either
// version unreadable: kManifestInvalid.
Result<UpdateCheck> compare_versions(const Manifest& manifest, std::string_view running,
                                     UpdateSource source);

// GitHub's release notes as plain display lines: headings, tables, rules,
// code blocks and lines naming a SHA-256 dropped, emphasis removed, list marks
// as "• "; ends at a checksum or download heading; at most 8191 bytes.
std::string clean_release_notes(std::string_view body);

// The offer becomes the pending update (none when not newer). Refused with
// store::kInstalling while an installation is being handed over.
// REQUIRES: the store's lock is held.
Result<void> keep_pending_update(store::Store& store, const UpdateCheck& check);

// Where a check looks. The mirror lookup runs on the blocking pool and keeps
// the guard's permit until it ends, also after the check stopped waiting.
struct CheckRoutes {
  std::function<Result<Manifest>()> github;  // its failure text is never shown
  std::function<Result<Manifest>()> mirror;
  std::chrono::milliseconds mirror_wait{25'000};
};

// The real lookups: GitHub's latest release of the program, then the mirror.
CheckRoutes default_routes(const Settings& settings);

// The single-flight check: the guard is tried without waiting; the store is
// locked only after the network work, for keep_pending_update.
Result<UpdateCheck> run_update_check(runtime::AsyncLock& guard, Shared<store::Store>& store,
                                     CheckRoutes routes);

}  // namespace zarnix::update
