#include "app/command_table.h"

namespace zarnix {

void add_install_commands(CommandTable&) {}

}  // namespace zarnix
