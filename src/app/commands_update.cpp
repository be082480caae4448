#include "app/command_table.h"
#include "update/update.h"

namespace zarnix {
namespace {

Result<update::UpdateCheck> run_update_check(AppState& app) {
  return update::run_update_check(app.update_check_guard, app.store,
                                  update::default_routes(app.settings));
}

Result<Json> check_update(const Json& /*args*/, const CommandContext& context) {
  ZX_TRY(update::UpdateCheck check, run_update_check(*context.state));
  return update::to_json(check);
}

}  // namespace

void add_update_commands(CommandTable& table) {
  table.push_back({"check_update", Mode::Async, true, check_update});
}

}  // namespace zarnix
