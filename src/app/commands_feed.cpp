#include "app/command_table.h"

namespace zarnix {

void add_feed_commands(CommandTable&) {}

}  // namespace zarnix
