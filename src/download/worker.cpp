#include "download/worker.h"

#include <optional>

#include "download/manager.h"
#include "platform/process.h"
#include "util/messages.h"

namespace zarnix::download {
namespace {

namespace fs = std::filesystem;

struct Published {
  fs::path path;
  std::string name;
};

// Removes the temporary file on every way out of its scope, closing it first.
class PartFileGuard {
 public:
  PartFileGuard(platform::FileSystem& files, fs::path path, std::unique_ptr<platform::OutputFile> file)
      : files_(files), path_(std::move(path)), file_(std::move(file)) {}
  ~PartFileGuard() { remove(); }
  PartFileGuard(const PartFileGuard&) = delete;
  PartFileGuard& operator=(const PartFileGuard&) = delete;

  platform::OutputFile& file() { return *file_; }
  const fs::path& path() const { return path_; }
  void remove() {
    if (!file_) return;
    file_.reset();
    files_.remove(path_);
  }

 private:
  platform::FileSystem& files_;
  fs::path path_;
  std::unique_ptr<platform::OutputFile> file_;
};

std::string success_message(const release::Asset& asset) {
  if (!asset.digest) return kNoDigest;
  return asset.digest->starts_with("sha512:") ? kSha512Passed : kSha256Passed;
}

// Marking and publishing, once the file is complete and verified. A failure
// here never leaves a published name behind: the name is made last.
Result<Published> mark_and_publish(DownloadManager& manager, const fs::path& part,
                                   const std::string& name) {
  platform::FileSystem& files = *manager.files;
  if (!files.write_zone_identifier(part, kZoneIdentifier)) return fail(kNoZoneMark);
  if (name.rfind('.') == std::string::npos) return fail(kBadFileName);
  // The name comes from the release answer: it must stay one name inside the
  // downloads folder.
  if (name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) return fail(kBadFileName);
  for (int k = 0; k < kNameCandidates; ++k) {
    std::string candidate = candidate_name(name, k);
    fs::path target = manager.dir / candidate;
    switch (files.hard_link(part, target)) {
      case platform::LinkOutcome::Linked:
        return Published{std::move(target), std::move(candidate)};
      case platform::LinkOutcome::NameTaken:
        continue;
      case platform::LinkOutcome::Failed:
        return fail(kNoHardLink);
    }
  }
  return fail(kTooManyNames);
}

// Starting to cleaning up: everything that happens while the permit is held.
// File-system calls run right here: the worker has a thread of its own.
Result<Published> download_with_permit(store::Transfer& transfer, const release::Asset& asset,
                                       const Context& app, std::stop_token cancel) {
  DownloadManager& manager = app.manager;
  transfer.status = store::TransferStatus::downloading;
  {
    ZX_TRY(auto store, lock_state(app.store));
    ZX_TRY_VOID(store::update_transfer(*store, transfer, std::nullopt));
  }
  app.notify_transfer(transfer);

  if (!manager.files->create_directories(manager.dir)) return fail(kNoDownloadsDir);
  fs::path part_path = manager.dir / part_file_name(platform::current_process_id(), transfer);
  auto created = manager.files->create_new(part_path);
  if (!created) return fail(kNoPartFile);
  PartFileGuard part(*manager.files, part_path, std::move(*created));

  FetchJob job{asset, transfer.repo, transfer, part.file(), app, cancel};
  Result<void> fetched = fetch_transfer(job);
  // A cancel that came while fetching decides, whatever the fetch answered: a
  // fetch cut short fails in its own words, and one already past its last read
  // (syncing, checking) may still have succeeded.
  if (cancel.stop_requested()) return fail(FailureKind::cancelled, kCancelled);
  ZX_TRY_VOID(fetched);

  return mark_and_publish(manager, part.path(), asset.name);
}

}  // namespace

std::string part_file_name(long pid, const store::Transfer& transfer) {
  return ".zarnix-" + std::to_string(pid) + "-" + std::to_string(transfer.id) + "-" +
         std::to_string(transfer.created) + ".part";
}

std::string candidate_name(std::string_view name, int k) {
  if (k == 0) return std::string(name);
  auto dot = name.rfind('.');
  return std::string(name.substr(0, dot)) + " (" + std::to_string(k) + ")." +
         std::string(name.substr(dot + 1));
}

Result<void> FetchJob::stream(net::Response& response) {
  const DownloadManager& manager = state.manager;
  return stream_to_part_file(response, {transfer, asset, file, state.notify_transfer, manager.clock});
}

void FetchJob::notify() { state.notify_transfer(transfer); }

Result<void> fetch_transfer(FetchJob& job) {
  const DownloadManager& manager = job.state.manager;
  if (job.repo == store::kSelfUpdateRepo && manager.installer_fetch) return manager.installer_fetch(job);
  net::Request request;
  request.url = job.asset.browser_download_url;
  request.stop = job.stop;
  request.bulk = true;
  auto response = job.state.api.send(std::move(request));
  if (!response) return fail(kSourceUnreachable);
  return job.stream(*response);
}

void run_transfer(store::Transfer transfer, release::Asset asset, Context state,
                  std::stop_token cancel, bool via_mirror) {
  const Context& app = state;
  DownloadManager& manager = app.manager;

  // Waiting: a cancel before the permit ends the transfer without it ever
  // reporting "downloading".
  Result<Published> outcome = fail(kQueueClosed);
  if (auto permit = manager.permits.acquire(cancel)) {
    outcome = download_with_permit(transfer, asset, app, cancel);
    // Released before the final row update and event, so the next in line
    // may start before this one has reported its end.
    permit->release();
  } else if (cancel.stop_requested()) {
    outcome = fail(FailureKind::cancelled, kCancelled);
  }

  // Finishing.
  std::optional<std::string> path;
  if (outcome) {
    transfer.status = store::TransferStatus::complete;
    transfer.name = outcome->name;
    transfer.message = success_message(asset);
    path = outcome->path.string();
  } else {
    bool cancelled = outcome.error().kind == FailureKind::cancelled;
    transfer.status = cancelled ? store::TransferStatus::cancelled : store::TransferStatus::failed;
    transfer.message = outcome.error().text;
  }
  if (via_mirror) transfer.message = app.settings.hosts.mirror_host + " 镜像 · " + transfer.message;

  if (auto running = lock_state(manager.running)) (*running)->erase(transfer.id);
  Result<void> saved = [&]() -> Result<void> {
    ZX_TRY(auto store, lock_state(app.store));
    return store::update_transfer(*store, transfer, path);
  }();
  if (!saved) transfer.message = kRecordNotSaved + saved.error().text;
  app.notify_transfer(transfer);
}

}  // namespace zarnix::download
