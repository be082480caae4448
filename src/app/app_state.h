// The one application state, built by the setup hook and shared by reference
// count with every command and background task.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "call/call.h"
#include "config/config.h"
#include "download/manager.h"
#include "monthly/icons/icons.h"
#include "net/http.h"
#include "platform/desktop.h"
#include "release/release.h"
#include "runtime/async_lock.h"
#include "runtime/lock.h"
#include "store/store.h"
#include "translation/translation.h"
#include "util/result.h"

namespace zarnix {

struct AppState {
  Settings settings;
  std::shared_ptr<platform::Desktop> desktop;
  std::shared_ptr<AppHandle> handle;
  std::filesystem::path data_dir;
  std::filesystem::path downloads_dir;
  // The library store; lock it before the release cache when both are held.
  Shared<store::Store> store;
  net::Client api;  // the shared client of GitHub and the catalogue site
  // Release answers by repository; taken after the store when both are held.
  Shared<release::ReleaseCache> release_cache;
  // The downloads folder, the two download permits and the running transfers.
  std::unique_ptr<download::DownloadManager> download_manager;
  // Emits the event `transfer` with the whole record; callable from any task.
  download::Notifier notify_transfer;
  runtime::AsyncLock charts_lock;   // held by refresh_charts for a whole round
  runtime::AsyncLock monthly_lock;  // held by refresh_monthly
  // One update check at a time (check_update and download_update), tried
  // without waiting; a mirror fetch keeps it until the fetch ends.
  runtime::AsyncLock update_check_guard;
  translation::Translator translator;  // the translation service's client
  // One translation request at a time; taken before the store.
  runtime::AsyncLock translation_lock;
  monthly::AvatarClient avatar_client;  // the monthly icons' avatar probe, built on first use
};

struct AppPaths {
  std::filesystem::path data_dir;       // created with its parents
  std::filesystem::path database;       // data_dir / "library.db"
  std::filesystem::path downloads_dir;  // not created at start
};

// The XDG stand-ins for the local application-data and Downloads folders.
Result<AppPaths> resolve_app_paths();

Result<AppStatePtr> build_app_state(const std::filesystem::path& database,
                                    const std::filesystem::path& downloads_dir,
                                    std::shared_ptr<AppHandle> handle, AppServices services);

// What the download commands and workers reach of the state; keeps it alive.
download::Context download_context(const AppStatePtr& state);

// The setup hook: resolves and creates the folders, builds the state.
Result<AppStatePtr> setup_app(std::shared_ptr<AppHandle> handle, AppServices services);

// Runs in the running instance when a second start is detected.
void on_second_instance(AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace zarnix
