/*
 * Reads typed values out of a command's JSON arguments and turns each mismatch into an error text.
 * The readers look a key up with find, check the JSON kind before converting, and build their
 * messages from prefix and describe. Required keys go through ZX_ARG_OR_MISSING, while the
 * optional readers and source treat an absent key and null alike. Nothing is coerced: the string
 * "5" is not accepted as a number.
 */
#include "app/args.h"

#include <limits>

namespace zarnix::args {
namespace {

// Names the value's kind and, for scalars, the value itself: -5 gives integer `-5`. Strings go
// through dump, which quotes and escapes them; arrays and maps are named without their content.
std::string describe(const OrderedJson& v) {
  switch (v.type()) {
    case OrderedJson::value_t::null: return "null";
    case OrderedJson::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case OrderedJson::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case OrderedJson::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case OrderedJson::value_t::number_float: return "floating point `" + v.dump() + "`";
    case OrderedJson::value_t::string: return "string " + v.dump();
    case OrderedJson::value_t::array: return "sequence";
    case OrderedJson::value_t::object: return "map";
    default: return "value";
  }
}

std::string prefix(std::string_view key, std::string_view command) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
}

// The pointer leads into args and is valid only as long as they are. A key that holds null gives a
// pointer to that null, not nullptr, so callers can tell it from a missing key.
const OrderedJson* find(const OrderedJson& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// Goes by the stored kind, so 3.0 is a float and is refused.
bool is_integer(const OrderedJson& v) { return v.is_number_integer() || v.is_number_unsigned(); }

}  // namespace

// Declares `value` as a pointer and returns from the calling method if the key is missing. It
// expands to several statements and uses the reader's args and command, so it cannot be the body
// of an if without braces.
#define ZX_ARG_OR_MISSING(value, key)                                                    \
  const OrderedJson* value = find(args, key);                                                    \
  if (!value)                                                                             \
    return fail(prefix(key, command) + "command " + std::string(command) +              \
                " missing required key " + std::string(key))

// Only builds the failure; the caller must return it. `value` has to be a pointer, which is why
// list items are passed as &item.
#define ZX_WRONG(value, key, expected) \
  fail(prefix(key, command) + "invalid type: " + describe(*value) + ", expected " + expected)

Result<std::string> Reader::text(std::string_view key) const {
  ZX_ARG_OR_MISSING(v, key);
  if (!v->is_string()) return ZX_WRONG(v, key, "a string");
  return v->get<std::string>();
}

Result<bool> Reader::flag(std::string_view key) const {
  ZX_ARG_OR_MISSING(v, key);
  if (!v->is_boolean()) return ZX_WRONG(v, key, "a boolean");
  return v->get<bool>();
}

// A wrong kind and a wrong range give different texts: 1.5 is an "invalid type", while -1 and
// 4294967296 are an "invalid value". The largest number accepted is 4294967295.
Result<std::uint32_t> Reader::u32(std::string_view key) const {
  ZX_ARG_OR_MISSING(v, key);
  if (!is_integer(*v)) return ZX_WRONG(v, key, "u32");
  if (v->is_number_integer() && v->get<std::int64_t>() < 0)
    return fail(prefix(key, command) + "invalid value: " + describe(*v) + ", expected u32");
  auto n = v->get<std::uint64_t>();
  if (n > std::numeric_limits<std::uint32_t>::max())
    return fail(prefix(key, command) + "invalid value: " + describe(*v) + ", expected u32");
  return static_cast<std::uint32_t>(n);
}

Result<std::int64_t> Reader::i64(std::string_view key) const {
  ZX_ARG_OR_MISSING(v, key);
  if (!is_integer(*v)) return ZX_WRONG(v, key, "i64");
  // The JSON parser stores non-negative numbers as unsigned, so 9223372036854775808 can arrive
  // here; converted without this check it would turn negative.
  if (v->is_number_unsigned() &&
      v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return fail(prefix(key, command) + "invalid value: " + describe(*v) + ", expected i64");
  return v->get<std::int64_t>();
}

// An empty string counts as given; a value of another kind is still refused.
Result<std::optional<std::string>> Reader::optional_text(std::string_view key) const {
  const OrderedJson* v = find(args, key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return ZX_WRONG(v, key, "a string");
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<std::int64_t>> Reader::optional_i64(std::string_view key) const {
  const OrderedJson* v = find(args, key);
  if (!v || v->is_null()) return std::optional<std::int64_t>{};
  auto n = i64(key);
  // The error is wrapped again because the two Result types differ.
  if (!n) return std::unexpected(n.error());
  return std::optional<std::int64_t>(*n);
}

// One item that is not a string refuses the whole list, with a text that describes the item but
// names the list's key. An empty array gives an empty vector.
Result<std::vector<std::string>> Reader::texts(std::string_view key) const {
  ZX_ARG_OR_MISSING(v, key);
  if (!v->is_array()) return ZX_WRONG(v, key, "a sequence");
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    if (!item.is_string()) return ZX_WRONG(&item, key, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Reads pairs such as [[0, 99], [200, 299]]. The two bounds are handed on in the order given,
// without being compared.
Result<std::vector<std::pair<std::uint64_t, std::uint64_t>>> Reader::ranges(
    std::string_view key) const {
  ZX_ARG_OR_MISSING(v, key);
  if (!v->is_array()) return ZX_WRONG(v, key, "a sequence");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    if (!item.is_array()) return ZX_WRONG(&item, key, "a tuple of size 2");
    // Must precede the reads of item[0] and item[1], which do not check the index themselves.
    if (item.size() != 2)
      return fail(prefix(key, command) + "invalid length " + std::to_string(item.size()) +
                  ", expected a tuple of size 2");
    for (const auto& bound : item) {
      if (!is_integer(bound)) return ZX_WRONG(&bound, key, "u64");
      // Values above the signed range come as unsigned; only a signed one can be negative.
      if (!bound.is_number_unsigned() && bound.get<std::int64_t>() < 0)
        return fail(prefix(key, command) + "invalid value: " + describe(bound) + ", expected u64");
    }
    out.emplace_back(item[0].get<std::uint64_t>(), item[1].get<std::uint64_t>());
  }
  return out;
}

Result<std::string> Reader::source(std::string_view key) const {
  const OrderedJson* v = find(args, key);
  if (!v || v->is_null()) return std::string("github");
  // Shared by the plain and the tagged form. The comparison is exact, so "GitHub" is refused.
  auto variant = [&](const std::string& s) -> Result<std::string> {
    if (s != "github" && s != "mirror")
      return fail(prefix(key, command) + "unknown variant `" + s +
                  "`, expected `github` or `mirror`");
    return s;
  };
  if (v->is_string()) return variant(v->get<std::string>());
  // The externally tagged form of a unit variant: {"mirror": null}.
  if (v->is_object()) {
    // Also keeps begin() below from being read on an empty map.
    if (v->size() != 1)
      return fail(prefix(key, command) + "invalid value: map, expected map with a single key");
    // The name is checked before the value, so {"other": 1} is reported as an unknown variant.
    ZX_TRY(std::string s, variant(v->begin().key()));
    if (!v->begin().value().is_null()) return ZX_WRONG(&v->begin().value(), key, "unit variant");
    return s;
  }
  return ZX_WRONG(v, key, "string or map");
}

}  // namespace zarnix::args
