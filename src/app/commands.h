// The named commands the page may call, and the one handler the shell calls
// for every call. Only this module knows the command names.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "util/result.h"

namespace zarnix {

// Ordered: answers keep the key order their records give (a Transfer, a Catalog).
using Json = nlohmann::ordered_json;

struct CommandCall {
  std::string name;
  Json args;  // the call's argument object
  // Answers the call once, from any thread. The shell carries the answer back
  // to the page on its main thread.
  std::function<void(Result<Json>)> respond;
};

// What the shell manages for the commands: the state (null until the setup
// hook registered it) and the shell's own handle.
struct CommandContext {
  AppStatePtr state;
  std::shared_ptr<AppHandle> handle;
};

// Takes the call (true) for the known names; hands back any other name
// untouched (false), which the shell refuses with unknown_command_text.
// Synchronous commands answer before this returns; asynchronous ones are moved
// to the task pool.
bool dispatch_command(CommandCall& call, const CommandContext& context);

std::string unknown_command_text(const std::string& name);

}  // namespace zarnix
