/*
 * Gives an Answer as text or as one JSON value. Writing splices ready text in unparsed, while the
 * conversion has to parse it.
 */
#include "call/call.h"

#include "util/json.h"

namespace zarnix {

std::string Answer::dump(bool ascii) const {
  auto write = [ascii](const OrderedJson& value) { return value.dump(-1, ' ', ascii, OrderedJson::error_handler_t::replace); };
  if (!text_) return write(rest_);
  if (whole_) return ascii ? json::escape_non_ascii(*text_) : *text_;
  std::string out = "{" + write(OrderedJson(key_)) + ":";
  if (ascii)
    out += json::escape_non_ascii(*text_);
  else
    out += *text_;
  // A null rest_ counts as empty too, so the object is simply closed.
  if (!rest_.empty()) {
    std::string members = write(rest_);  // {...}: its members follow the spliced one
    out += ',';
    // Copying from position 1 drops the opening brace and keeps the closing one: key "k", text [1]
    // and rest {"b":2} give {"k":[1],"b":2}.
    out.append(members, 1, std::string::npos);
  } else {
    out += '}';
  }
  return out;
}

Answer::operator OrderedJson() const {
  if (!text_) return rest_;
  if (whole_) return OrderedJson::parse(*text_);
  OrderedJson value = OrderedJson::object();
  value[key_] = OrderedJson::parse(*text_);
  for (auto it = rest_.begin(); it != rest_.end(); ++it) value[it.key()] = *it;
  return value;
}

std::string unknown_command_text(const std::string& name) {
  return "Command " + name + " not found";
}

}  // namespace zarnix
