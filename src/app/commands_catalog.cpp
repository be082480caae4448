#include "app/command_table.h"

namespace zarnix {

void add_catalog_commands(CommandTable&) {}

}  // namespace zarnix
