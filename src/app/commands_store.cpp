#include "app/command_table.h"

namespace zarnix {

void add_store_commands(CommandTable&) {}

}  // namespace zarnix
