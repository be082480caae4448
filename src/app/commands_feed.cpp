/*
 * Four handlers connect the page's commands to the charts and monthly modules, and
 * add_feed_commands puts them in the command table. Those that take arguments read them before
 * touching the state, so a bad argument ends the call before any work starts. Each then passes
 * parts of the shared AppState to a module function and turns the result into JSON; a failure
 * leaves through ZX_TRY and skips the steps after it.
 */
#include <map>

#include "app/args.h"
#include "app/command_table.h"
#include "charts/charts.h"
#include "monthly/icons/icons.h"
#include "monthly/refresh.h"

namespace zarnix {
namespace {

Result<OrderedJson> refresh_charts(const OrderedJson& json, const CommandContext& context) {
  // The outer parentheses keep the comma inside the reader's braces from splitting the macro's
  // arguments.
  ZX_TRY(bool manual, (args::Reader{json, "refresh_charts"}.flag("manual")));
  AppState& app = *context.state;
  charts::RoundSource source{app.api, app.settings.hosts.github_api};
  // The store and charts_lock go in untaken; this handler holds neither.
  ZX_TRY(charts::Charts result, charts::refresh_charts(app.store, app.charts_lock, source, manual));
  return OrderedJson(charts::to_json(result));
}

Result<OrderedJson> refresh_monthly(const OrderedJson& /*args*/, const CommandContext& context) {
  AppState& app = *context.state;
  monthly::MonthlySource source{app.api, app.settings.hosts};
  ZX_TRY(monthly::Monthly result, monthly::refresh_monthly(app.store, app.monthly_lock, source));
  return OrderedJson(monthly::to_json(result));
}

Result<OrderedJson> open_monthly(const OrderedJson& json, const CommandContext& context) {
  args::Reader reader{json, "open_monthly"};
  ZX_TRY(std::uint32_t number, reader.u32("number"));
  ZX_TRY(std::optional<std::string> repo, reader.optional_text("repo"));
  AppState& app = *context.state;
  // A missing repo still reaches open_monthly, as an empty optional.
  ZX_TRY_VOID(monthly::open_monthly(app.store, *app.desktop, app.settings.hosts.github_web, number,
                                    repo));
  return OrderedJson(nullptr);
}

Result<OrderedJson> monthly_icons(const OrderedJson& json, const CommandContext& context) {
  ZX_TRY(std::vector<std::string> repos, (args::Reader{json, "monthly_icons"}.texts("repos")));
  AppState& app = *context.state;
  monthly::IconFetch fetch{app.api, std::nullopt, app.settings.hosts, {}};
  // Without an avatar client, fetch.avatar stays empty and the icons are still fetched, so this
  // step never fails the command.
  if (const auto& avatar = app.avatar_client.get(app.settings)) fetch.avatar = *avatar;
  ZX_TRY(auto icons, monthly::monthly_icons(app.store, repos, fetch));
  // Starting from an object makes the answer {} and not null when there are no icons.
  OrderedJson result = OrderedJson::object();
  for (auto& [repo, webp] : icons) result[repo] = std::move(webp);  // the map keeps byte order
  return result;
}

}  // namespace

void add_feed_commands(CommandTable& table) {
  table.push_back({"refresh_charts", Mode::Async, true, refresh_charts});
  table.push_back({"refresh_monthly", Mode::Async, true, refresh_monthly});
  table.push_back({"open_monthly", Mode::Sync, true, open_monthly});
  table.push_back({"monthly_icons", Mode::Async, true, monthly_icons});
}

}  // namespace zarnix
