/*
 * Reads JSON strictly or leniently into SortedJson, checks objects for repeated keys, and writes
 * simdjson values as compact text with sorted keys. A strict read tries simdjson first and
 * converts its tree; text that simdjson rejects for a reason not settled here gets a second
 * reading by nlohmann. The simdjson elements and key views used throughout point into the parser's
 * memory, so they hold only until that parser reads again or is destroyed. The remaining helpers
 * read typed values out of a SortedJson without throwing on a wrong type, and escape finished text
 * to ASCII.
 */
#include "util/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <span>
#include <limits>
#include <vector>

#include "util/json_dom.h"

namespace zarnix::json {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A key with its 64-bit summary. Equal texts have equal heads, so differing heads settle a
// comparison without touching the text; equal heads still need the text compared.
struct Key {
  std::uint64_t head;  // key_head of the text
  std::string_view text;
};

Key key_of(std::string_view text) { return {key_head(text), text}; }

// `Keys` holds values with a `head` and a `text`.
template <class Keys>
bool distinct(const Keys& keys) {
  // At 32 keys the pairwise loop below makes at most 496 comparisons, mostly of two integers, and
  // allocates nothing.
  if (keys.size() > 32) {
    std::vector<Key> sorted;
    sorted.reserve(keys.size());
    for (const auto& k : keys) sorted.push_back({k.head, k.text});
    // Any total order would do, as it only has to bring equal keys together; comparing heads first
    // keeps most steps to one integer comparison.
    std::sort(sorted.begin(), sorted.end(), [](const Key& a, const Key& b) {
      return a.head != b.head ? a.head < b.head : a.text < b.text;
    });
    return std::adjacent_find(sorted.begin(), sorted.end(), [](const Key& a, const Key& b) {
             return a.head == b.head && a.text == b.text;
           }) == sorted.end();
  }
  // Few keys: comparing every pair is cheaper than sorting them.
  for (std::size_t i = 1; i < keys.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (keys[i].head == keys[j].head && keys[i].text == keys[j].text) return false;
  return true;
}

bool is_container(simdjson::dom::element element) {
  using Type = simdjson::dom::element_type;
  return element.type() == Type::ARRAY || element.type() == Type::OBJECT;
}

// One walk over the value. `keys` holds the keys of the objects being
// walked, the innermost last; a call leaves it as it found it.
bool keys_unique_below(simdjson::dom::element element, std::vector<Key>& keys) {
  using Type = simdjson::dom::element_type;
  if (element.type() == Type::ARRAY) {
    // The type was tested just above, so the unchecked access cannot meet an error.
    simdjson::dom::array array = element.get_array().value_unsafe();
    for (auto item : array)
      if (is_container(item) && !keys_unique_below(item, keys)) return false;
    return true;
  }
  if (element.type() != Type::OBJECT) return true;
  // An index and not a pointer, because nested calls push to the same vector and may reallocate
  // it. For {"a":1,"b":{"c":2}} the inner object starts at base 2, checks only "c" and trims back
  // to 2; the outer one then checks "a" and "b".
  const std::size_t base = keys.size();
  simdjson::dom::object object = element.get_object().value_unsafe();
  for (auto field : object) {
    keys.push_back(key_of(field.key));
    // A false result returns without trimming, so after a failure the vector still holds keys and
    // must be cleared before it is used again.
    if (is_container(field.value) && !keys_unique_below(field.value, keys)) return false;
  }
  const bool unique = distinct(std::span<const Key>(keys).subspan(base));
  keys.resize(base);
  return unique;
}

}  // namespace

namespace {

// Whether any of the 8 bytes is below 0x20, a quote or a backslash.
bool needs_escape(std::uint64_t bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below_space = (bytes - kOnes * 0x20) & ~bytes & kHighs;
  // The XOR turns each byte equal to the wanted character into zero, which reduces both searches
  // to a search for a zero byte.
  return (below_space | has_zero(bytes ^ (kOnes * '"')) | has_zero(bytes ^ (kOnes * '\\'))) != 0;
}

// As nlohmann writes a string without ensure_ascii: the two-character escapes,
// \u00xx for the other control characters, every other byte as it is.
void write_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // run is where the plain text not yet copied begins, i the byte being looked at. For a"b the
  // quote at 1 first flushes "a", then run moves to 2 and the final append brings "b".
  std::size_t run = 0, i = 0;
  while (i < text.size()) {
    // Plain stretches are passed over eight bytes at a time.
    if (i + 8 <= text.size()) {
      std::uint64_t bytes;
      // memcpy because the text may start at any alignment. The byte order does not matter, as
      // only the presence of a hit is asked for.
      std::memcpy(&bytes, text.data() + i, 8);
      if (!needs_escape(bytes)) {
        i += 8;
        continue;
      }
    }
    // Reached for the last few bytes, or when one of the next eight needs an escape; the plain
    // bytes before that one are then stepped over singly.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      ++i;
      continue;
    }
    out.append(text, run, i - run);
    run = ++i;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
  }
  out.append(text, run, std::string_view::npos);
  out += '"';
}

// Sorts the members and writes them; false at a key given twice.
bool write_sorted(std::span<Member> members, std::string& out) {
  // string_view compares bytes as unsigned values, so keys with non-ASCII characters sort after
  // ASCII ones. Sorting also puts equal keys side by side, which is why a look at the previous
  // member finds every duplicate.
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
  out += '{';
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) {
      if (members[i].key == members[i - 1].key) return false;
      out += ',';
    }
    write_string(members[i].key, out);
    out += ':';
    if (!members[i].value)
      out += "null";
    else if (!write_value(*members[i].value, out))
      return false;
  }
  out += '}';
  return true;
}

}  // namespace

// The caller's vector is left sorted. On false, out keeps the part already written.
bool write_members(std::vector<Member>& members, std::string& out) { return write_sorted(members, out); }

// Appends to out and recurses through write_sorted for objects. False means that some object at
// any depth has a key twice; out then ends in the middle of a value.
bool write_value(simdjson::dom::element element, std::string& out) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::OBJECT: {
      simdjson::dom::object object = element.get_object().value_unsafe();
      // Most objects are small: their members stay on the stack.
      constexpr std::size_t kInline = 24;
      // Only the first n entries are filled, and the span covers just those. Both stores outlive
      // the span, which write_sorted reorders in place.
      std::array<Member, kInline> inline_members;
      std::vector<Member> many;
      std::span<Member> members;
      if (object.size() <= kInline) {
        std::size_t n = 0;
        for (auto field : object) inline_members[n++] = {field.key, field.value};
        members = std::span<Member>(inline_members.data(), n);
      } else {
        for (auto field : object) many.push_back({field.key, field.value});
        members = many;
      }
      return write_sorted(members, out);
    }
    case Type::ARRAY: {
      simdjson::dom::array array = element.get_array().value_unsafe();
      out += '[';
      bool first = true;
      for (auto item : array) {
        if (!first) out += ',';
        first = false;
        if (!write_value(item, out)) return false;
      }
      out += ']';
      return true;
    }
    case Type::STRING: write_string(element.get_string().value_unsafe(), out); return true;
    case Type::INT64: {
      // 24 characters are enough for any 64-bit integer: the longest, such as
      // -9223372036854775808, take 20. to_chars adds no terminator, hence the append up to its end
      // pointer.
      char digits[24];
      auto end = std::to_chars(digits, digits + sizeof digits, element.get_int64().value_unsafe()).ptr;
      out.append(digits, end);
      return true;
    }
    case Type::UINT64: {
      char digits[24];
      auto end = std::to_chars(digits, digits + sizeof digits, element.get_uint64().value_unsafe()).ptr;
      out.append(digits, end);
      return true;
    }
    case Type::DOUBLE:
      // Rare in these documents: nlohmann's own shortest form.
      out += SortedJson(element.get_double().value_unsafe()).dump();
      return true;
    case Type::BOOL: out += element.get_bool().value_unsafe() ? "true" : "false"; return true;
    case Type::NULL_VALUE: out += "null"; return true;
  }
  out += "null";
  return true;
}

// Refuses what the parsers would let through: nlohmann skips a leading byte order mark and takes a
// NUL byte as the end of the input, which would leave anything after it unread.
bool has_forbidden_bytes(std::string_view text) {
  // An empty text is no document either, and simdjson would copy from its
  // null data.
  return text.empty() || text.starts_with(kBom) || text.find('\0') != std::string_view::npos;
}

bool keys_unique(simdjson::dom::element element) {
  std::vector<Key> keys;
  keys.reserve(64);
  return keys_unique_below(element, keys);
}

// Packs the length into bits 0 to 31 and the first, middle and last byte into bits 32 to 55.
// "size" gives length 4, 's' 0x73, 'z' 0x7A and 'e' 0x65, so 0x00657A7300000004. The empty key
// returns early because it has no bytes to read.
std::uint64_t key_head(std::string_view key) {
  if (key.empty()) return 0;
  auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(key[i])}; };
  return std::min<std::uint64_t>(key.size(), 0xFFFFFFFF) | byte(0) << 32 | byte(key.size() / 2) << 40 |
         byte(key.size() - 1) << 48;
}

// Replaces the previous object's fields but keeps the vector's capacity, so one index can serve
// many objects. The entries are views, valid as long as the parser's document.
void ObjectIndex::read(simdjson::dom::object object) {
  fields_.clear();
  for (auto field : object) fields_.push_back({key_head(field.key), field.key, field.value});
}

bool ObjectIndex::keys_unique() const {
  if (!distinct(fields_)) return false;
  // Scratch space for the walks below, kept between calls.
  thread_local std::vector<Key> keys;
  // Needed because a walk that found a duplicate leaves its keys behind.
  keys.clear();
  for (const Field& f : fields_)
    if (is_container(f.value) && !keys_unique_below(f.value, keys)) return false;
  return true;
}

// A linear search in document order; with a repeated key the first one wins, so uniqueness has to
// be checked separately through keys_unique.
std::optional<simdjson::dom::element> ObjectIndex::find(std::string_view key) const {
  const std::uint64_t head = key_head(key);
  for (const Field& f : fields_)
    if (f.head == head && f.text == key) return f.value;
  return std::nullopt;
}

// Looks at this object's own keys only; nested objects are not entered.
bool own_keys_unique(simdjson::dom::object object) {
  std::vector<Key> keys;
  keys.reserve(object.size());
  for (auto field : object) keys.push_back(key_of(field.key));
  return distinct(keys);
}

std::optional<SortedJson> parse_refused(std::string_view text) {
  // The DOM parser keeps the last of two equal keys, so an object holding
  // fewer members than keys were read had a key twice.
  std::vector<std::size_t> keys;
  bool duplicate = false, too_deep = false;
  auto callback = [&](int depth, SortedJson::parse_event_t event, SortedJson& parsed) {
    if (beyond_max_depth(depth, event)) {
      // Nothing of it is built: the reading goes on only to its end.
      too_deep = true;
      return false;
    }
    switch (event) {
      case SortedJson::parse_event_t::object_start:
        keys.push_back(0);
        break;
      case SortedJson::parse_event_t::key:
        if (!keys.empty()) ++keys.back();
        break;
      case SortedJson::parse_event_t::object_end:
        if (parsed.size() != keys.back()) duplicate = true;
        keys.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  SortedJson doc = SortedJson::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  // Depth needs its own flag: a value dropped by the callback can leave a document that looks
  // complete. A syntax error shows as a discarded document because exceptions are off.
  if (doc.is_discarded() || duplicate || too_deep) return std::nullopt;
  return doc;
}

// Unlike the strict readers it does not look for repeated keys; the last value stays. Bad syntax
// and too much depth both come back as a discarded value, so callers have one failure to test for.
SortedJson parse_lenient(std::string_view text) {
  bool too_deep = false;
  auto callback = [&](int depth, SortedJson::parse_event_t event, SortedJson&) {
    if (!beyond_max_depth(depth, event)) return true;
    too_deep = true;
    return false;
  };
  SortedJson doc = SortedJson::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (too_deep) return SortedJson(SortedJson::value_t::discarded);
  return doc;
}

// refused is final, while otherwise leaves the decision to a second reader. One such case is an
// integer beyond 64 bits, which simdjson rejects and nlohmann reads as a double. root is set only
// when the result is read.
DomRead parse_dom(simdjson::dom::parser& parser, std::string_view text, simdjson::dom::element& root) {
  if (has_forbidden_bytes(text)) return DomRead::refused;
  // The limit comes with the parser's buffers; later texts keep it.
  if (parser.max_depth() != kMaxDepth && parser.allocate(text.size(), kMaxDepth) != simdjson::SUCCESS)
    return DomRead::otherwise;
  auto parsed = parser.parse(text.data(), text.size());
  if (parsed.error() == simdjson::DEPTH_ERROR) return DomRead::refused;
  if (parsed.error()) return DomRead::otherwise;
  root = parsed.value_unsafe();
  return DomRead::read;
}

// Builds the tree nlohmann would have built. On false, out is left partly filled and must not be
// used.
bool convert(simdjson::dom::element element, SortedJson& out) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::OBJECT: {
      out = SortedJson::object();
      auto& members = out.get_ref<SortedJson::object_t&>();
      simdjson::dom::object object = element.get_object().value_unsafe();
      for (auto field : object) {
        // Keys often come in byte order already: then the hint makes each
        // insertion constant time. A key already present leaves the size.
        std::size_t before = members.size();
        auto at = members.emplace_hint(members.end(), std::string(field.key), SortedJson());
        if (members.size() == before || !convert(field.value, at->second)) return false;
      }
      return true;
    }
    case Type::ARRAY: {
      simdjson::dom::array array = element.get_array().value_unsafe();
      out = SortedJson::array();
      auto& items = out.get_ref<SortedJson::array_t&>();
      items.resize(array.size());
      std::size_t i = 0;
      for (auto item : array)
        if (!convert(item, items[i++])) return false;
      return true;
    }
    case Type::STRING:
      out = std::string(element.get_string().value_unsafe());
      return true;
    case Type::INT64: {
      std::int64_t n = element.get_int64().value_unsafe();
      // simdjson reports UINT64 only above the signed maximum, while nlohmann's parser stores
      // non-negative integers as unsigned. So 5 becomes unsigned here and -5 stays signed.
      if (n >= 0)
        out = static_cast<std::uint64_t>(n);
      else
        out = n;
      return true;
    }
    case Type::UINT64:
      out = element.get_uint64().value_unsafe();
      return true;
    case Type::DOUBLE:
      out = element.get_double().value_unsafe();
      return true;
    case Type::BOOL:
      out = element.get_bool().value_unsafe();
      return true;
    case Type::NULL_VALUE:
      out = nullptr;
      return true;
  }
  return false;
}

std::optional<SortedJson> parse_strict(std::string_view text) {
  // simdjson reads the text many times faster than nlohmann and is as strict
  // about syntax, UTF-8, trailing content and depth; what it refuses otherwise
  // goes to nlohmann, so the two differ only in speed.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  switch (parse_dom(parser, text, root)) {
    case DomRead::refused: return std::nullopt;
    case DomRead::otherwise: return parse_refused(text);
    case DomRead::read: break;
  }
  SortedJson doc;
  // The syntax has already been accepted, so this is where a repeated key is caught; it is not
  // passed on to nlohmann.
  if (!convert(root, doc)) return std::nullopt;
  return doc;
}

// Null for an absent key and also for a value that is no object. A key holding JSON null gives a
// valid pointer to a null value. The pointer refers into the object and lasts no longer than that
// member.
const SortedJson* member(const SortedJson& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Floating-point values are refused even when whole, so 3.0 gives nothing, as does -1.
std::optional<std::uint64_t> as_u64(const SortedJson& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // "-0" reads as a signed zero.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::int64_t> as_i64(const SortedJson& value) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    // Without this test, 9223372036854775808 would turn negative in the cast.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

const std::string* as_string(const SortedJson& value) {
  return value.is_string() ? value.get_ptr<const std::string*>() : nullptr;
}

// Takes the result of member() directly: an absent key counts the same as an explicit null.
bool is_string_or_null(const SortedJson* value) {
  return value == nullptr || value->is_null() || value->is_string();
}

std::string escape_non_ascii(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 4);
  auto escape = [&](std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  };
  for (std::size_t i = 0; i < utf8.size();) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x7F) {
      // Plain runs are copied whole.
      std::size_t end = i + 1;
      while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) < 0x7F) ++end;
      out.append(utf8, i, end - i);
      i = end;
      continue;
    }
    // The lead byte gives the length and the top bits, and each further byte adds six. E4 B8 AD
    // yields 4, 0x38 and 0x2D, together 0x4E2D. The loop's bound keeps a sequence cut off at the
    // end from reading past the text.
    std::uint32_t code = byte;
    std::size_t length = 1;
    if (byte >= 0xF0) {
      code = byte & 0x07;
      length = 4;
    } else if (byte >= 0xE0) {
      code = byte & 0x0F;
      length = 3;
    } else if (byte >= 0xC0) {
      code = byte & 0x1F;
      length = 2;
    }
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += length;
    if (code > 0xFFFF) {
      // Characters above U+FFFF need a surrogate pair. U+1F600 leaves 0xF600, whose upper part
      // 0x3D gives d83d and whose low ten bits 0x200 give de00.
      code -= 0x10000;
      escape(0xD800 + (code >> 10));
      escape(0xDC00 + (code & 0x3FF));
    } else {
      escape(code);
    }
  }
  return out;
}

// An empty array passes.
bool is_string_array(const SortedJson& value) {
  if (!value.is_array()) return false;
  for (const auto& item : value)
    if (!item.is_string()) return false;
  return true;
}

}  // namespace zarnix::json
