/*
 * Two handlers serve a repository's readme and translations of parts of it. Both read their
 * arguments, hand the store over unlocked with what else the module needs, and turn the answer
 * into JSON.
 */
#include "app/args.h"
#include "app/command_table.h"
#include "project/readme.h"
#include "translation/translation.h"

namespace zarnix {
namespace {

Result<OrderedJson> readme(const OrderedJson& json, const CommandContext& context) {
  ZX_TRY(std::string repo, (args::Reader{json, "readme"}.text("repo")));
  AppState& app = *context.state;
  ZX_TRY(project::Readme answer, project::readme(app.api, app.settings.hosts, app.store, repo));
  return project::to_json(answer);
}

Result<OrderedJson> translate_readme(const OrderedJson& json, const CommandContext& context) {
  args::Reader reader{json, "translate_readme"};
  ZX_TRY(std::string repo, reader.text("repo"));
  ZX_TRY(std::string revision, reader.text("revision"));
  ZX_TRY(auto ranges, reader.ranges("ranges"));
  AppState& app = *context.state;
  // The revision and ranges are passed on as read; nothing here compares them with a stored
  // readme. translation_lock goes in untaken, like the store, so its holding time is decided
  // inside the call.
  ZX_TRY(project::Translations answer,
         translation::translate_readme(app.translation_lock, app.store, app.translator, repo,
                                       revision, ranges));
  return project::to_json(answer);
}

}  // namespace

void add_project_commands(CommandTable& table) {
  table.push_back({"readme", Mode::Async, true, readme});
  table.push_back({"translate_readme", Mode::Async, true, translate_readme});
}

}  // namespace zarnix
