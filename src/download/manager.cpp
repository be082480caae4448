/*
 * Takes a release file from lookup to a running worker, and serves later requests to cancel it or
 * show the result. start_download picks the asset from the cached release answer and hands it to
 * queue_download, which inserts the row, registers a cancel handle under the row's id and spawns
 * run_transfer with its own copies of transfer, asset and context. The `running` map links that
 * worker to cancel_download and is used only under its lock. reveal_download reads the finished
 * path back from the store.
 */
#include "download/manager.h"

#include <charconv>
#include <system_error>
#include <vector>

#include "links/links.h"
#include "release/release.h"
#include "runtime/pool.h"

namespace zarnix::download {
namespace {

namespace fs = std::filesystem;

// Repeated separators and "." do not count; letter case does.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path)
    if (!part.empty() && part != ".") parts.push_back(part);
  return parts;
}

// The process id in a temporary file's name, when the name has that shape.
std::optional<long> part_file_pid(std::string_view name) {
  // Reads the number after the prefix and wants a '-' right behind it: ".zarnix-412-7-99.part"
  // gives 412, ".zarnix-412" gives nothing. The caller compares the rest of the name.
  constexpr std::string_view kPrefix = ".zarnix-";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  long pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-')
    return std::nullopt;
  return pid;
}

}  // namespace

std::unique_ptr<DownloadManager> new_download_state(fs::path downloads_dir) {
  return std::make_unique<DownloadManager>(std::move(downloads_dir));
}

void remove_interrupted_part_files(const fs::path& downloads_dir,
                                   std::span<const store::Transfer> interrupted) {
  if (interrupted.empty()) return;
  std::error_code ec;
  fs::directory_iterator it(downloads_dir, ec);
  // A missing or unreadable folder sets `ec` at once, so the body never runs; a failed increment
  // ends the scan early without an error.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    auto pid = part_file_pid(name);
    if (!pid) continue;
    // Never follows a link, and leaves folders alone.
    std::error_code type_ec;
    if (!fs::is_regular_file(it->symlink_status(type_ec))) continue;
    for (const store::Transfer& transfer : interrupted) {
      // Regenerating the name also refuses look-alikes such as leading zeros.
      if (name == part_file_name(*pid, transfer)) {
        std::error_code remove_ec;
        fs::remove(it->path(), remove_ec);  // nothing more to do about a failure
        break;
      }
    }
  }
}

Result<store::Transfer> start_download(const Context& state, std::string_view repo,
                                       std::string_view name, Source source) {
  ZX_TRY(release::ReleaseInfo info, release::lookup_release_cache(state.release_cache, repo));
  const release::Asset* chosen = nullptr;
  for (const auto& asset : info.assets) {
    if (asset.name == name) {
      chosen = &asset;
      break;
    }
  }
  if (!chosen) return fail(kNotConfirmed);
  if (source == Source::Github) return queue_download(state, repo, *chosen);

  auto mirror = release::mirror_download_url(*chosen, state.settings.hosts);
  if (!mirror) return fail(kNoMirror);
  release::Asset via_mirror = *chosen;
  // Only the address changes: size and digest still come from the release, so the mirror's bytes
  // are checked against them.
  via_mirror.browser_download_url = std::move(*mirror);
  return queue_download(state, repo, via_mirror);
}

Result<store::Transfer> queue_download(const Context& state, std::string_view repo,
                                       const release::Asset& asset) {
  store::Transfer transfer;
  {
    ZX_TRY(auto store, lock_state(state.store));
    ZX_TRY(transfer, store::enqueue_transfer(*store, repo, asset.name, asset.size));
  }
  const Hosts& hosts = state.settings.hosts;
  // The row learns this message with the worker's first update.
  const bool via_mirror = asset.browser_download_url.starts_with(release::mirror_prefix(hosts));
  if (via_mirror) transfer.message = "第三方镜像 " + hosts.mirror_host;

  DownloadManager& manager = state.manager;
  runtime::CancelHandle handle;
  std::stop_token cancel = handle.token();
  {
    // On failure the row stays queued without a worker; the next start marks it failed.
    ZX_TRY(auto running, lock_state(manager.running));
    // A handle already under this id is replaced, which fires it.
    (*running)[transfer.id] = std::move(handle);
  }
  // Spawned after the handle is registered, because the worker erases its id when it ends; the
  // other order could leave an entry behind for a finished transfer. The token lets the worker see
  // a cancel that came before it started.
  runtime::spawn_task([transfer, asset, state, cancel, via_mirror]() mutable {
    run_transfer(std::move(transfer), std::move(asset), std::move(state), std::move(cancel), via_mirror);
  });
  return transfer;
}

Result<void> cancel_download(DownloadManager& manager, std::int64_t id) {
  ZX_TRY(auto running, lock_state(manager.running));
  auto it = running->find(id);
  if (it == running->end()) return {};
  runtime::CancelHandle handle = std::move(it->second);
  // With the entry gone, a second cancel finds nothing and succeeds, and the worker's own erase
  // has no effect.
  running->erase(it);
  handle.cancel();
  return {};
}

Result<void> reveal_download(const Context& state, std::optional<std::int64_t> id) {
  DownloadManager& manager = state.manager;
  if (!id) {
    if (!manager.files->create_directories(manager.dir)) return fail(kNoDownloadsDir);
    return links::reveal_in_explorer(*state.desktop, manager.dir, links::Reveal::Folder);
  }

  std::optional<std::string> stored;
  {
    ZX_TRY(auto guard, lock_state(state.store));
    auto found = store::completed_path(*guard, *id);
    if (!found || !*found) return fail(kNoRecord);
    stored = std::move(*found);
  }

  fs::path path(*stored);
  // The stored file must sit directly in the current downloads folder. Only names are compared:
  // "/d/./x//a.zip" matches the folder "/d/x", but links and ".." are not resolved.
  if (!path.has_parent_path() || components(path.parent_path()) != components(manager.dir))
    return fail(kDirChanged);
  return links::reveal_in_explorer(*state.desktop, path, links::Reveal::SelectItem);
}

}  // namespace zarnix::download
