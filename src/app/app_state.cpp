/*
 * Builds the application's shared state at start and hands out views of it. setup_app resolves the
 * paths, creates the data folder and passes on to build_app_state, which opens the store, clears
 * what interrupted downloads left, and then sets up the clients and the download manager. A step
 * that fails ends the start with its error, and no state is returned.
 */
#include "app/app_state.h"

#include <system_error>
#include <utility>
#include <vector>

#include "config/config.h"
#include "net/api.h"
#include "platform/folders.h"
#include "update/installer/installer.h"
#include "update/mirror/mirror.h"

namespace zarnix {

Result<AppPaths> resolve_app_paths() {
  ZX_TRY(auto local, platform::local_data_dir());
  ZX_TRY(auto downloads, platform::downloads_dir());
  AppPaths paths;
  paths.data_dir = local / config::kIdentifier;
  paths.database = paths.data_dir / "library.db";
  paths.downloads_dir = downloads / config::kProductName;
  return paths;
}

Result<AppStatePtr> build_app_state(const std::filesystem::path& database,
                                    const std::filesystem::path& downloads_dir,
                                    std::shared_ptr<AppHandle> handle, AppServices services) {
  auto state = std::make_shared<AppState>();
  state->settings = std::move(services.settings);
  state->desktop = std::move(services.desktop);
  state->handle = std::move(handle);
  state->data_dir = database.parent_path();
  state->downloads_dir = downloads_dir;

  ZX_TRY(store::Database connection, store::Database::open(database));
  // The settings were moved into the state above, so they are read from there and no longer from
  // services.
  ZX_TRY(store::Store opened,
         store::open_store(std::move(connection),
                           catalog::embedded_sources(state->settings.hosts.github_web)));
  // What the downloads cut short by the end of the last run left behind. Rows
  // an earlier start repaired count too: a start killed between its repair and
  // this leaves failed rows whose files are still there.
  std::vector<store::Transfer> interrupted = std::exchange(opened.interrupted, {});
  if (auto rows = store::list_interrupted_transfers(opened)) interrupted = std::move(*rows);
  // Runs before this state has a download manager, so none of its own transfers can have a part
  // file yet.
  download::remove_interrupted_part_files(downloads_dir, interrupted);
  update::mirror::remove_abandoned_fetch_dirs();
  {
    // Nobody else holds the state yet.
    ZX_TRY(auto guard, lock_state(state->store));
    *guard = std::move(opened);
  }
  ZX_TRY(state->api, net::api_client(state->settings));
  // The release cache starts empty.
  state->download_manager = download::new_download_state(downloads_dir);
  state->download_manager->installer_fetch = update::installer::fetch_update_installer;
  ZX_TRY(state->translator, translation::translation_client(state->settings));
  // Captures the handle and not the state: the state holds this function, so a shared pointer back
  // to it would form a cycle that is never freed. Without a handle the event is dropped.
  state->notify_transfer = [handle = state->handle](const store::Transfer& transfer) {
    if (handle) handle->emit("transfer", store::to_json(transfer));
  };
  return state;
}

// Dereferences the download manager, so the state must be one that build_app_state has finished.
download::Context download_context(const AppStatePtr& state) {
  return {state->settings, state->store, state->release_cache, state->api, state->notify_transfer,
          state->desktop.get(), *state->download_manager, state};
}

Result<AppStatePtr> setup_app(std::shared_ptr<AppHandle> handle, AppServices services) {
  ZX_TRY(auto paths, resolve_app_paths());
  std::error_code ec;
  // Must come before build_app_state, which opens the database inside this folder. A folder that
  // already exists is not an error.
  std::filesystem::create_directories(paths.data_dir, ec);
  if (ec) return fail(ec.message());
  return build_app_state(paths.database, paths.downloads_dir, std::move(handle),
                         std::move(services));
}

// Does nothing when the window does not exist. The second start's arguments and folder are
// ignored.
void on_second_instance(AppHandle& app, const std::vector<std::string>& /*args*/,
                        const std::string& /*cwd*/) {
  auto window = app.window(config::kWindowLabel);
  if (!window) return;
  window->unminimize();
  window->show();
  window->set_focus();
}

}  // namespace zarnix
