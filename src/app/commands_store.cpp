/*
 * These handlers delete a transfer's record and open GitHub pages in the browser. Each answers
 * null on success, so only a failure carries any text back.
 */
#include "app/args.h"
#include "app/command_table.h"
#include "app/links.h"
#include "links/links.h"
#include "store/store.h"

namespace zarnix {
namespace {

Result<OrderedJson> remove_transfer(const OrderedJson& json, const CommandContext& context) {
  ZX_TRY(std::int64_t id, (args::Reader{json, "remove_transfer"}.i64("id")));
  ZX_TRY(auto store, lock_state(context.state->store));
  ZX_TRY_VOID(store::delete_finished_transfer(*store, id));
  return OrderedJson(nullptr);
}

Result<OrderedJson> open_github(const OrderedJson& json, const CommandContext& context) {
  args::Reader reader{json, "github"};
  ZX_TRY(std::string repo, reader.text("repo"));
  ZX_TRY(bool releases, reader.flag("releases"));
  // github takes the store's lock itself for names other than the publisher's, so none is held
  // around this call.
  ZX_TRY_VOID(github(*context.state, repo, releases));
  return OrderedJson(nullptr);
}

Result<OrderedJson> search_github(const OrderedJson& json, const CommandContext& context) {
  ZX_TRY(std::string query, (args::Reader{json, "search_github"}.text("query")));
  const AppServices& services = context.services;
  // The next step dereferences the desktop, so a null one has to end the call here.
  if (!services.desktop) return fail("desktop not managed for command `search_github`");
  ZX_TRY_VOID(links::search_github(*services.desktop, services.settings.hosts.github_web, query));
  return OrderedJson(nullptr);
}

}  // namespace

void add_store_commands(CommandTable& table) {
  table.push_back({"remove_transfer", Mode::Sync, true, remove_transfer});
  table.push_back({"github", Mode::Sync, true, open_github});
  // The false goes with a handler that reads only context.services; it must not start using
  // context.state, which may still be null when it runs.
  table.push_back({"search_github", Mode::Sync, false, search_github});
}

}  // namespace zarnix
