#include "app/args.h"
#include "app/command_table.h"
#include "charts/charts.h"

namespace zarnix {
namespace {

Result<Json> refresh_charts(const Json& json, const CommandContext& context) {
  ZX_TRY(bool manual, (args::Reader{json, "refresh_charts"}.flag("manual")));
  AppState& app = *context.state;
  charts::RoundSource source{app.api, app.settings.hosts.github_api};
  ZX_TRY(charts::Charts result, charts::refresh_charts(app.store, app.charts_lock, source, manual));
  return Json(charts::to_json(result));
}

}  // namespace

void add_feed_commands(CommandTable& table) {
  table.push_back({"refresh_charts", Mode::Async, true, refresh_charts});
}

}  // namespace zarnix
