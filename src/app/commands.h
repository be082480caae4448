// The named commands the page may call, and the one handler the shell calls
// for every call. Only this module knows the command names.
#pragma once

#include "app/app_state.h"
#include "call/call.h"

namespace zarnix {

// Takes the call (true) for the known names; hands back any other name
// untouched (false), which the shell refuses with unknown_command_text.
// Synchronous commands answer before this returns; asynchronous ones are moved
// to the task pool.
bool dispatch_command(CommandCall& call, const CommandContext& context);

}  // namespace zarnix
