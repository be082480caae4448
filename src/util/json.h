// Strict JSON reading over nlohmann::json. A document is refused when a key
// appears twice in one object, when anything but JSON white space (space, tab,
// CR, LF) surrounds it, when it is not valid JSON in UTF-8, or when it nests
// deeper than kMaxDepth. The kind
// readers answer a value only when its JSON kind is exactly the one asked for:
// 12.0 is not an integer, -1 is not an unsigned one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zarnix {

// nlohmann's two kinds of value, named for the order an object's members are
// written in: the order they were put in, or sorted by key.
using OrderedJson = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

}  // namespace zarnix

namespace zarnix::json {

// The deepest a value may lie in a document read from outside: the document
// itself is at depth 1, a member or element one deeper than what holds it.
// No real document comes near; what goes past it is refused, as writing,
// copying and comparing values recurse once per level.
inline constexpr std::size_t kMaxDepth = 512;

// For readers that parse with an nlohmann callback: whether the event opens
// or gives a value deeper than kMaxDepth (`depth` as the callback has it).
inline bool beyond_max_depth(int depth, SortedJson::parse_event_t event) {
  return (event == SortedJson::parse_event_t::object_start || event == SortedJson::parse_event_t::array_start ||
          event == SortedJson::parse_event_t::value) &&
         static_cast<std::size_t>(depth) >= kMaxDepth;
}

// nlohmann's own reading, which keeps the last of a key given twice, refusing
// a document deeper than kMaxDepth: nothing (the discarded value) when it is
// refused.
SortedJson parse_lenient(std::string_view text);

// The document, or nothing when it is not strictly valid. Callers word their
// own failure text.
std::optional<SortedJson> parse_strict(std::string_view text);

// Object member lookup: nullptr when `object` is not an object or lacks the key.
const SortedJson* member(const SortedJson& object, std::string_view key);

// An integer written without fraction or exponent, 0 to 2^64-1.
std::optional<std::uint64_t> as_u64(const SortedJson& value);
// An integer written without fraction or exponent, in the signed 64-bit range.
std::optional<std::int64_t> as_i64(const SortedJson& value);
// The string itself, or nullptr for any other kind.
const std::string* as_string(const SortedJson& value);

// Kind checks on an optional member: absent counts as null.
bool is_string_or_null(const SortedJson* value);
// An array whose every element is a string (an empty array passes).
bool is_string_array(const SortedJson& value);

// JSON text written without ensure_ascii (UTF-8, as nlohmann's dump writes it)
// rewritten as nlohmann writes it with ensure_ascii: every character from
// U+007F up as \uxxxx (lower-case hex; a surrogate pair above U+FFFF).
// REQUIRES: the text is valid UTF-8.
std::string escape_non_ascii(std::string_view utf8);

}  // namespace zarnix::json
