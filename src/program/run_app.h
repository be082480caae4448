// The program's entry: builds the shell and hands it the core.
#pragma once

namespace zarnix {

// Does not return in normal operation: the shell ends the process when its
// event loop stops. Returns the exit code of a failed start.
int run_app();

}  // namespace zarnix
