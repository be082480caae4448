#include "util/json.h"

#include <limits>
#include <vector>

namespace zarnix::json {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

std::optional<Json> parse_strict(std::string_view text) {
  // nlohmann skips a leading byte-order mark and stops reading at a NUL byte;
  // neither may stand anywhere in a JSON text.
  if (text.starts_with(kBom) || text.find('\0') != std::string_view::npos) return std::nullopt;
  // The DOM parser keeps the last of two equal keys, so an object holding
  // fewer members than keys were read had a key twice.
  std::vector<std::size_t> keys;
  bool duplicate = false;
  auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        keys.push_back(0);
        break;
      case Json::parse_event_t::key:
        ++keys.back();
        break;
      case Json::parse_event_t::object_end:
        if (parsed.size() != keys.back()) duplicate = true;
        keys.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  Json doc = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (doc.is_discarded() || duplicate) return std::nullopt;
  return doc;
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::uint64_t> as_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // "-0" reads as a signed zero.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::int64_t> as_i64(const Json& value) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

const std::string* as_string(const Json& value) {
  return value.is_string() ? value.get_ptr<const std::string*>() : nullptr;
}

bool is_string_or_null(const Json* value) {
  return value == nullptr || value->is_null() || value->is_string();
}

bool is_string_array(const Json& value) {
  if (!value.is_array()) return false;
  for (const auto& item : value)
    if (!item.is_string()) return false;
  return true;
}

}  // namespace zarnix::json
