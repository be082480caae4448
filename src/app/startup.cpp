/*
 * Collects the page's first data from the locked store and adds a description of the machine. The
 * catalogue stays finished JSON text, apart from the other members, which are built as one ordered
 * object; the two are joined when the answer is written out.
 */
#include "app/startup.h"

#include "charts/charts.h"
#include "install/winget.h"
#include "monthly/refresh.h"
#include "release/scoring.h"
#include "store/favorites.h"
#include "util/unicode.h"

namespace zarnix {

nlohmann::ordered_json machine_description(const std::filesystem::path& downloads_dir) {
  nlohmann::ordered_json packages = nlohmann::ordered_json::object();
  for (const auto& [repo, id] : install::winget_repos()) packages[repo] = id;  // ascending
  nlohmann::ordered_json machine;
  machine["platform"] = "windows";
  machine["arch"] = release::machine_arch();
  machine["packages"] = std::move(packages);
  // Path bytes that are not UTF-8 cannot travel as JSON text.
  machine["directory"] = unicode::sanitize_utf8(downloads_dir.string());
  return machine;
}

Result<Answer> build_startup_payload(AppState& app) {
  ZX_TRY(auto store, lock_state(app.store));
  std::string catalog = catalog::to_json_text(store->catalog);
  nlohmann::ordered_json rest;
  rest["charts"] = charts::to_json(charts::load_charts(store->connection));
  rest["monthly"] = monthly::to_json(*monthly::load_monthly(store->connection));
  ZX_TRY(auto saved, store::list_saved(*store));
  rest["saved"] = saved;
  ZX_TRY(auto history, store::list_transfers(*store));
  // An explicit array makes an empty history [] and not null.
  nlohmann::ordered_json transfers = nlohmann::ordered_json::array();
  for (const auto& transfer : history) transfers.push_back(store::to_json(transfer));
  rest["history"] = std::move(transfers);
  rest["machine"] = machine_description(app.downloads_dir);
  // rest must not gain a "catalog" member of its own: dump joins the texts without looking for
  // repeated keys, so the object would hold that key twice.
  return Answer("catalog", std::move(catalog), std::move(rest));
}

}  // namespace zarnix
