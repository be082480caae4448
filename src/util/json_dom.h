// The strict reading of util/json.h in steps, for readers that look at
// simdjson's document before deciding what to build from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "util/json.h"

namespace zarnix::json {

// An empty text, a leading byte-order mark or a NUL byte: never strict JSON,
// although nlohmann would skip the mark and stop reading at the NUL.
bool has_forbidden_bytes(std::string_view text);

// What simdjson made of a text.
enum class DomRead {
  read,       // `root` holds the document (keys given twice not yet checked)
  refused,    // never strict JSON: forbidden bytes, or deeper than kMaxDepth
  otherwise,  // refused by simdjson alone, which nlohmann's reading may take
};
// simdjson's reading with the depth limit of kMaxDepth; `root` stays valid
// while the parser reads nothing else.
DomRead parse_dom(simdjson::dom::parser& parser, std::string_view text, simdjson::dom::element& root);

// False when some object at any depth has a key twice (simdjson keeps both).
bool keys_unique(simdjson::dom::element element);
// The same for the object's own keys only.
bool own_keys_unique(simdjson::dom::object object);

// A key's length and three of its bytes in one word: most different keys
// differ there, so few pairs are compared byte by byte.
std::uint64_t key_head(std::string_view key);

// An object's own members read once, for lookups by key and the check of
// keys given twice, both cheaper than walking simdjson's tape for each.
class ObjectIndex {
 public:
  // Replaces what the index held; valid while the object's parser reads
  // nothing else.
  void read(simdjson::dom::object object);
  // keys_unique of the object.
  bool keys_unique() const;
  // The first member with the key.
  std::optional<simdjson::dom::element> find(std::string_view key) const;

 private:
  struct Field {
    std::uint64_t head;  // key_head(text)
    std::string_view text;
    simdjson::dom::element value;
  };
  std::vector<Field> fields_;
};

// The element as nlohmann values; false when an object has a key twice.
// Integers keep nlohmann's kinds: unsigned when not negative, signed below
// zero.
bool convert(simdjson::dom::element element, SortedJson& out);

// Appends the compact text nlohmann's dump writes for convert's value (keys in
// byte order, the same escapes and number forms), without building it. False
// when an object has a key twice (what was appended is then of no use).
bool write_value(simdjson::dom::element element, std::string& out);

// One member of an object put together from parts: none for null.
struct Member {
  std::string_view key;
  std::optional<simdjson::dom::element> value;
};
// Appends {members} as write_value writes an object; sorts `members`. False
// at a key given twice, also inside the values.
bool write_members(std::vector<Member>& members, std::string& out);

// The strict reading of a text simdjson refused: nlohmann's reader, which
// takes integers beyond 64 bits as floating-point numbers, with the same
// depth limit.
std::optional<SortedJson> parse_refused(std::string_view text);

}  // namespace zarnix::json
