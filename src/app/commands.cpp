#include "app/commands.h"

#include "app/command_table.h"
#include "runtime/pool.h"

namespace zarnix {
namespace {

const CommandEntry* find_command(const std::string& name) {
  for (const auto& entry : command_table())
    if (entry.name == name) return &entry;
  return nullptr;
}

Result<Answer> run_entry(const CommandEntry& entry, const Json& args, const CommandContext& context) {
  if (entry.needs_state && !context.state)
    return fail("state not managed for field `app` on command `" + entry.name + "`");
  try {
    return entry.run(args, context);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    add_store_commands(t);
    add_catalog_commands(t);
    add_feed_commands(t);
    add_release_commands(t);
    add_install_commands(t);
    add_project_commands(t);
    add_update_commands(t);
    return t;
  }();
  return table;
}

std::string Answer::dump(bool ascii) const {
  auto write = [ascii](const Json& value) { return value.dump(-1, ' ', ascii, Json::error_handler_t::replace); };
  if (!text_) return write(rest_);
  if (whole_) return ascii ? json::escape_non_ascii(*text_) : *text_;
  std::string out = "{" + write(Json(key_)) + ":";
  if (ascii)
    out += json::escape_non_ascii(*text_);
  else
    out += *text_;
  if (!rest_.empty()) {
    std::string members = write(rest_);  // {...}: its members follow the spliced one
    out += ',';
    out.append(members, 1, std::string::npos);
  } else {
    out += '}';
  }
  return out;
}

Answer::operator Json() const {
  if (!text_) return rest_;
  if (whole_) return Json::parse(*text_);
  Json value = Json::object();
  value[key_] = Json::parse(*text_);
  for (auto it = rest_.begin(); it != rest_.end(); ++it) value[it.key()] = *it;
  return value;
}

std::string unknown_command_text(const std::string& name) {
  return "Command " + name + " not found";
}

bool dispatch_command(CommandCall& call, const CommandContext& context) {
  const CommandEntry* entry = find_command(call.name);
  if (!entry) return false;
  if (entry->mode == Mode::Sync) {
    auto answer = run_entry(*entry, call.args, context);
    call.respond(std::move(answer));
    return true;
  }
  runtime::spawn_task([entry, context, call = std::move(call)]() mutable {
    auto answer = run_entry(*entry, call.args, context);
    call.respond(std::move(answer));
  });
  return true;
}

}  // namespace zarnix
