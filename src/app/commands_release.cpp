#include "app/command_table.h"

namespace zarnix {

void add_release_commands(CommandTable&) {}

}  // namespace zarnix
