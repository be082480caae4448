#include "app/command_table.h"

namespace zarnix {

void add_project_commands(CommandTable&) {}

}  // namespace zarnix
