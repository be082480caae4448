#include "download/manager.h"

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

}  // namespace

std::unique_ptr<DownloadManager> new_download_state(fs::path downloads_dir) {
  return std::make_unique<DownloadManager>(std::move(downloads_dir));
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
    ZX_TRY(auto store, lock_state(state.store));
    auto found = store->connection.query(
        "SELECT path FROM transfers WHERE id=?1 AND status='complete'", {*id},
        [&](const store::Row& row) -> Result<void> {
          if (row.type(0) == store::ColumnType::Text) stored = row.text(0).value_or(std::string());
          return {};
        });
    if (!found || !stored) return fail(kNoRecord);
  }

  fs::path path(*stored);
  if (!path.has_parent_path() || components(path.parent_path()) != components(manager.dir))
    return fail(kDirChanged);
  return links::reveal_in_explorer(*state.desktop, path, links::Reveal::SelectItem);
}

}  // namespace zarnix::download
