#include "app/args.h"
#include "app/command_table.h"
#include "release/release.h"

namespace zarnix {
namespace {

Result<Json> release_info(const Json& json, const CommandContext& context) {
  ZX_TRY(std::string repo, (args::Reader{json, "release"}.text("repo")));
  AppState& app = *context.state;
  ZX_TRY(release::ReleaseInfo info,
         release::release(app.store, app.release_cache, {app.api, app.settings.hosts}, repo));
  return release::to_json(info, app.settings.hosts);
}

}  // namespace

void add_release_commands(CommandTable& table) {
  table.push_back({"release", Mode::Async, true, release_info});
}

}  // namespace zarnix
