// The registry behind dispatch_command. Each group of commands registers its
// wrappers from its own file in this module.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/commands.h"

namespace zarnix {

enum class Mode { Sync, Async };

// A wrapper reads the arguments by key, takes what the body needs and runs it.
using Wrapper = std::function<Result<Answer>(const OrderedJson& args, const CommandContext& context)>;

struct CommandEntry {
  std::string name;
  Mode mode;
  // Receives `app`: refused while the state is not managed. A command without
  // it reads only its arguments and the context's services.
  bool needs_state;
  Wrapper run;
};

using CommandTable = std::vector<CommandEntry>;

// One per group; each lives in commands_<group>.cpp.
void add_store_commands(CommandTable& table);    // remove_transfer, github, search_github
void add_catalog_commands(CommandTable& table);  // sync_catalog
void add_feed_commands(CommandTable& table);     // refresh_charts, refresh_monthly, open_monthly, monthly_icons
void add_release_commands(CommandTable& table);  // release, download, cancel, reveal
void add_install_commands(CommandTable& table);  // startup, favorite, installed, install
void add_project_commands(CommandTable& table);  // readme, translate_readme
void add_update_commands(CommandTable& table);   // check_update, download_update, install_update

const CommandTable& command_table();

}  // namespace zarnix
