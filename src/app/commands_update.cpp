#include "app/command_table.h"

namespace zarnix {

void add_update_commands(CommandTable&) {}

}  // namespace zarnix
