/*
 * Finds a called command by name in one table and runs its wrapper, at once for Sync entries or as
 * a pool task for Async ones. Both ways go through run_entry and end in respond.
 */
#include "app/commands.h"

#include "app/command_table.h"
#include "runtime/pool.h"

namespace zarnix {
namespace {

const CommandEntry* find_command(const std::string& name) {
  for (const auto& entry : command_table())
    if (entry.name == name) return &entry;
  return nullptr;
}

// Turns a standard exception from a wrapper into a failed answer, so the caller still gets a
// response.
Result<Answer> run_entry(const CommandEntry& entry, const OrderedJson& args, const CommandContext& context) {
  if (entry.needs_state && !context.state)
    return fail("state not managed for field `app` on command `" + entry.name + "`");
  try {
    return entry.run(args, context);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

// Built on first use and never changed afterwards, so pointers to its entries stay valid, also
// inside pool tasks.
const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    add_store_commands(t);
    add_catalog_commands(t);
    add_feed_commands(t);
    add_release_commands(t);
    add_install_commands(t);
    add_project_commands(t);
    add_update_commands(t);
    return t;
  }();
  return table;
}

bool dispatch_command(CommandCall& call, const CommandContext& context) {
  const CommandEntry* entry = find_command(call.name);
  if (!entry) return false;
  if (entry->mode == Mode::Sync) {
    auto answer = run_entry(*entry, call.args, context);
    call.respond(std::move(answer));
    return true;
  }
  // The task owns the call from here on, so the caller must not use it after true.
  runtime::spawn_task([entry, context, call = std::move(call)]() mutable {
    auto answer = run_entry(*entry, call.args, context);
    call.respond(std::move(answer));
  });
  return true;
}

}  // namespace zarnix
