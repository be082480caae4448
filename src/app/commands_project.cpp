#include "app/args.h"
#include "app/command_table.h"
#include "project/readme.h"

namespace zarnix {
namespace {

Result<Json> readme(const Json& json, const CommandContext& context) {
  ZX_TRY(std::string repo, (args::Reader{json, "readme"}.text("repo")));
  AppState& app = *context.state;
  ZX_TRY(project::Readme answer, project::readme(app.api, app.settings.hosts, app.store, repo));
  return project::to_json(answer);
}

}  // namespace

void add_project_commands(CommandTable& table) {
  table.push_back({"readme", Mode::Async, true, readme});
}

}  // namespace zarnix
