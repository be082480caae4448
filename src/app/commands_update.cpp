/*
 * These handlers take an update of the program from check to download to installation. The
 * download repeats the check and queues the asset as a transfer, and the installation starts from
 * a transfer id and ends the process through the shell's handle.
 */
#include "app/args.h"
#include "app/command_table.h"
#include "download/manager.h"
#include "update/installer/installer.h"
#include "update/update.h"

namespace zarnix {
namespace {

// Shared by both commands, so they use the same guard, store and routes.
Result<update::UpdateCheck> run_update_check(AppState& app) {
  return update::run_update_check(app.update_check_guard, app.store,
                                  update::default_routes(app.settings));
}

Result<OrderedJson> check_update(const OrderedJson& /*args*/, const CommandContext& context) {
  ZX_TRY(update::UpdateCheck check, run_update_check(*context.state));
  return update::to_json(check);
}

Result<OrderedJson> download_update(const OrderedJson& json, const CommandContext& context) {
  ZX_TRY(std::string sha256, (args::Reader{json, "download_update"}.text("sha256")));
  AppState& app = *context.state;
  // A new check supplies the asset; the page sends only a digest, never an address or file name,
  // so what it saw earlier cannot choose the file by itself.
  ZX_TRY(update::UpdateCheck check, run_update_check(app));
  ZX_TRY(release::Asset asset,
         update::installer::prepare_update_download(check, sha256, app.settings.hosts));
  ZX_TRY(store::Transfer transfer,
         download::queue_download(download_context(context.state), store::kSelfUpdateRepo, asset));
  return store::to_json(transfer);
}

Result<OrderedJson> install_update(const OrderedJson& json, const CommandContext& context) {
  ZX_TRY(std::int64_t id, (args::Reader{json, "install_update"}.i64("id")));
  AppState& app = *context.state;
  // The callback holds its own shared pointer, so the handle stays alive even if the callback runs
  // after this call and its context are gone.
  std::shared_ptr<AppHandle> handle = context.handle;
  ZX_TRY_VOID(update::installer::install_update(app.store, app.download_manager->dir, id, [handle] {
    // The installer replaces the program once it has ended.
    if (handle) handle->exit(0);
  }));
  return OrderedJson(nullptr);
}

}  // namespace

void add_update_commands(CommandTable& table) {
  table.push_back({"check_update", Mode::Async, true, check_update});
  table.push_back({"download_update", Mode::Async, true, download_update});
  table.push_back({"install_update", Mode::Async, true, install_update});
}

}  // namespace zarnix
