/*
 * These handlers answer start-up, favourites, the scan of installed programs and installs through
 * winget. The scan and the install run as blocking tasks that own copies of their input, and the
 * store's lock is released before either begins, so other commands can use the store meanwhile. An
 * install passes its checks in order: arguments, catalogue, release cache, then winget.
 */
#include <map>

#include "app/args.h"
#include "app/command_table.h"
#include "app/startup.h"
#include "install/installed.h"
#include "install/winget.h"
#include "release/release.h"
#include "runtime/completion.h"
#include "store/favorites.h"

namespace zarnix {
namespace {

// What a blocking task that ended by an exception reports.
constexpr const char* kTaskFailed = "后台任务异常结束";

// Returns an Answer, not OrderedJson, because the catalogue inside is already text and a
// conversion would parse it.
Result<Answer> startup(const OrderedJson&, const CommandContext& context) {
  return build_startup_payload(*context.state);
}

Result<OrderedJson> favorite(const OrderedJson& json, const CommandContext& context) {
  args::Reader reader{json, "favorite"};
  ZX_TRY(std::string repo, reader.text("repo"));
  ZX_TRY(bool saved, reader.flag("saved"));
  ZX_TRY(auto store, lock_state(context.state->store));
  // The guard lives until the return, so the change and the list sent back belong to one hold of
  // the lock.
  ZX_TRY(auto list, store::set_saved(*store, repo, saved));
  return OrderedJson(list);
}

Result<OrderedJson> installed(const OrderedJson&, const CommandContext& context) {
  std::vector<std::string> names;
  {
    ZX_TRY(auto store, lock_state(context.state->store));
    // full_names gives copies, which stay valid once the block ends and the lock is gone.
    names = store->catalog.apps.full_names();
  }
  auto scan = runtime::run_blocking([names = std::move(names)] { return install::scan_installed(names); });
  auto found = scan.wait();
  if (!found) return fail(kTaskFailed);
  OrderedJson answer = OrderedJson::object();  // keys ascending, as the map holds them
  for (auto& [repo, version] : *found) answer[repo] = version;
  return answer;
}

Result<OrderedJson> install_app(const OrderedJson& json, const CommandContext& context) {
  args::Reader reader{json, "install"};
  ZX_TRY(std::string repo, reader.text("repo"));
  ZX_TRY(bool upgrade, reader.flag("upgrade"));
  AppState& app = *context.state;
  {
    ZX_TRY(auto store, lock_state(app.store));
    ZX_TRY_VOID(store::require_catalog_repo(*store, repo));
  }
  // Only a fresh, confirmed release answer lets an install through.
  ZX_TRY_VOID(release::lookup_release_cache(app.release_cache, repo));
  auto run = runtime::run_blocking([repo, upgrade] { return install::run_winget(repo, upgrade); });
  auto done = run.wait();
  // Two layers of failure: an empty outcome means the task threw, while a value may itself carry
  // the failure run_winget returned, which the next step passes on.
  if (!done) return fail(kTaskFailed);
  ZX_TRY_VOID(std::move(*done));
  return OrderedJson(nullptr);
}

}  // namespace

void add_install_commands(CommandTable& table) {
  table.push_back({"startup", Mode::Sync, true, startup});
  table.push_back({"favorite", Mode::Sync, true, favorite});
  table.push_back({"installed", Mode::Async, true, installed});
  table.push_back({"install", Mode::Async, true, install_app});
}

}  // namespace zarnix
