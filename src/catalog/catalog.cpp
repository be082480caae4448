#include "catalog/catalog.h"

#include <unordered_map>

#include <simdjson.h>

#include "embedded/builtin_catalog.h"
#include "embedded/manifest_catalog.h"
#include "links/links.h"
#include "util/ascii.h"
#include "util/json.h"
#include "util/json_dom.h"
#include "util/rfc3339.h"

namespace zarnix::catalog {
namespace {

using json::member;

// The entry rules read through one of two views: nlohmann values, or
// simdjson's document before any nlohmann value is built (most entries of a
// catalogue are dropped, and building them costs more than reading them).
// A view is absent for a missing member.

struct ValueView {
  const Json* value = nullptr;

  bool present() const { return value != nullptr; }
  ValueView operator[](std::string_view key) const {
    return {value ? json::member(*value, key) : nullptr};
  }
  bool is_null() const { return value && value->is_null(); }
  bool is_true() const { return value && value->is_boolean() && value->get<bool>(); }
  bool is_integer() const { return value && json::as_u64(*value).has_value(); }
  std::optional<std::string_view> string() const {
    const std::string* s = value ? json::as_string(*value) : nullptr;
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  }
  bool is_string_array() const { return value && json::is_string_array(*value); }
};

struct DomView {
  using Type = simdjson::dom::element_type;
  simdjson::dom::element value;
  bool found = false;

  bool present() const { return found; }
  DomView operator[](std::string_view key) const {
    if (!found || value.type() != Type::OBJECT) return {};
    simdjson::dom::object object = value.get_object().value_unsafe();
    auto at = object.at_key(key);
    if (at.error()) return {};
    return {at.value_unsafe(), true};
  }
  bool is_null() const { return found && value.type() == Type::NULL_VALUE; }
  bool is_true() const {
    return found && value.type() == Type::BOOL && value.get_bool().value_unsafe();
  }
  // As json::convert makes integers and json::as_u64 reads them.
  bool is_integer() const {
    if (!found) return false;
    if (value.type() == Type::UINT64) return true;
    return value.type() == Type::INT64 && value.get_int64().value_unsafe() >= 0;
  }
  std::optional<std::string_view> string() const {
    if (!found || value.type() != Type::STRING) return std::nullopt;
    return value.get_string().value_unsafe();
  }
  bool is_string_array() const {
    if (!found || value.type() != Type::ARRAY) return false;
    simdjson::dom::array array = value.get_array().value_unsafe();
    for (auto item : array)
      if (item.type() != Type::STRING) return false;
    return true;
  }
};

template <class View>
bool is_string_or_null(const View& value) {
  return !value.present() || value.is_null() || value.string().has_value();
}

template <class View>
bool entry_passes(const View& entry, std::string_view platform,
                  std::unordered_set<std::string>& kept, std::string_view web_host) {
  auto full_name = entry["fullName"].string();
  if (!full_name) return false;
  auto slash = full_name->find('/');
  if (slash == std::string_view::npos || !links::is_valid_repo(*full_name)) return false;
  std::string_view owner = full_name->substr(0, slash);
  std::string_view name = full_name->substr(slash + 1);
  if (entry["owner"].string() != owner || entry["name"].string() != name) return false;

  if (!entry["stars"].is_integer()) return false;
  if (!entry["license"].string() || !entry["description"].string() || !entry["pushedAt"].string())
    return false;
  if (!is_string_or_null(entry["language"]) || !is_string_or_null(entry["icon"]) ||
      !is_string_or_null(entry["version"]))
    return false;
  View screenshots = entry["screenshots"];
  if (screenshots.present() && !screenshots.is_null() && !screenshots.is_string_array())
    return false;
  if (!entry["topics"].is_string_array()) return false;

  View download = entry["downloads"][platform];
  if (!download.present()) return false;
  if (!download["file"].is_true()) return false;
  if (!download["size"].is_integer() || !download["name"].string()) return false;
  auto url = download["url"].string();
  if (!url || !has_release_prefix(*full_name, *url, web_host)) return false;

  return kept.insert(ascii::to_lower(*full_name)).second;
}

// Reads the document's shape; entries are not checked here.
std::optional<Catalog> read_document(std::string_view text) {
  auto doc = json::parse_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const Json* generated = member(*doc, "generatedAt");
  Json* apps = doc->contains("apps") ? &(*doc)["apps"] : nullptr;
  if (!generated || !generated->is_string() || !apps || !apps->is_array()) return std::nullopt;
  for (const auto& entry : *apps)
    if (!entry.is_object()) return std::nullopt;
  Catalog catalog;
  catalog.generated_at = generated->get<std::string>();
  catalog.apps.reserve(apps->size());
  for (auto& entry : *apps) catalog.apps.push_back(std::move(entry));
  return catalog;
}

}  // namespace

nlohmann::ordered_json to_json(const Catalog& catalog) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["generatedAt"] = catalog.generated_at;
  auto& apps = out["apps"] = nlohmann::ordered_json::array();
  for (const auto& entry : catalog.apps) apps.push_back(nlohmann::ordered_json(entry));
  return out;
}

std::string to_json_text(const Catalog& catalog) { return to_json_text(keep(catalog)); }

Entries::Entries(const std::vector<Json>& apps) {
  spans_.reserve(apps.size());
  for (const Json& entry : apps) {
    const Json* name = json::member(entry, "fullName");
    append(name && name->is_string() ? std::optional<std::string_view>(name->get_ref<const std::string&>())
                                     : std::nullopt,
           [&](std::string& out) { out += entry.dump(-1, ' ', false, Json::error_handler_t::replace); });
  }
  shrink_to_fit();
}

void Entries::shrink_to_fit() {
  spans_.shrink_to_fit();
  text_.shrink_to_fit();
  names_.shrink_to_fit();
}

void Entries::append(std::optional<std::string_view> full_name,
                     const std::function<void(std::string&)>& write) {
  text_.pop_back();  // the closing bracket
  if (!spans_.empty()) text_ += ',';
  Span span;
  span.begin = static_cast<std::uint32_t>(text_.size());
  write(text_);
  span.size = static_cast<std::uint32_t>(text_.size() - span.begin);
  text_ += ']';
  if (full_name) {
    span.named = true;
    span.name_begin = static_cast<std::uint32_t>(names_.size());
    names_ += *full_name;
    span.name_size = static_cast<std::uint32_t>(names_.size() - span.name_begin);
  }
  spans_.push_back(span);
}

std::optional<std::size_t> Entries::index_of(std::string_view full_name) const {
  const std::string_view names = names_;
  for (std::size_t i = 0; i < spans_.size(); ++i) {
    const Span& s = spans_[i];
    if (s.named && names.substr(s.name_begin, s.name_size) == full_name) return i;
  }
  return std::nullopt;
}

std::optional<Json> Entries::find(std::string_view full_name) const {
  auto i = index_of(full_name);
  if (!i) return std::nullopt;
  return Json::parse(std::string_view(text_).substr(spans_[*i].begin, spans_[*i].size));
}

std::vector<std::string> Entries::full_names() const {
  std::vector<std::string> out;
  out.reserve(spans_.size());
  for (const Span& s : spans_)
    if (s.named) out.push_back(names_.substr(s.name_begin, s.name_size));
  return out;
}

std::vector<Json> Entries::values() const {
  std::vector<Json> out;
  out.reserve(spans_.size());
  for (const Span& s : spans_) out.push_back(Json::parse(std::string_view(text_).substr(s.begin, s.size)));
  return out;
}

Kept keep(const Catalog& catalog) { return Kept{catalog.generated_at, Entries(catalog.apps)}; }

std::string to_json_text(const Kept& kept) {
  const std::string at = Json(kept.generated_at).dump(-1, ' ', false, Json::error_handler_t::replace);
  const std::string_view apps = kept.apps.array_text();
  std::string text;
  text.reserve(at.size() + apps.size() + 26);
  text.append("{\"generatedAt\":").append(at).append(",\"apps\":").append(apps).append("}");
  return text;
}

Sources embedded_sources(std::string web_host) {
  return Sources{embedded::builtin_catalog, embedded::manifest_catalog, std::move(web_host)};
}

bool has_release_prefix(std::string_view full_name, std::string_view url,
                        std::string_view web_host) {
  std::string prefix;
  prefix.reserve(8 + web_host.size() + 1 + full_name.size() + 19);
  prefix.append("https://").append(web_host).append("/").append(full_name).append(
      "/releases/download/");
  return url.starts_with(prefix);
}

bool validate_catalog_entry(const Json& entry, std::string_view platform,
                            std::unordered_set<std::string>& kept, std::string_view web_host) {
  return entry_passes(ValueView{&entry}, platform, kept, web_host);
}

namespace {

// What simdjson made of a document whose keys are all distinct: its
// generatedAt and its entries, each an object.
struct DomDocument {
  std::string_view generated_at;
  simdjson::dom::array entries;
};
enum class DomRead { read, unreadable, refused_by_simdjson };

DomRead read_dom(simdjson::dom::parser& parser, std::string_view text, DomDocument& out) {
  simdjson::dom::element root;
  switch (json::parse_dom(parser, text, root)) {
    case json::DomRead::refused: return DomRead::unreadable;
    case json::DomRead::otherwise: return DomRead::refused_by_simdjson;
    case json::DomRead::read: break;
  }

  // A key twice anywhere, also in an entry that is dropped, makes the whole
  // document unreadable: the entries are checked by the callers, as they are
  // kept or dropped, and everything else here.
  using Type = simdjson::dom::element_type;
  if (root.type() != Type::OBJECT) return DomRead::unreadable;
  simdjson::dom::object members = root.get_object().value_unsafe();
  if (!json::own_keys_unique(members)) return DomRead::unreadable;
  for (auto field : members)
    if (field.key != "apps" && !json::keys_unique(field.value)) return DomRead::unreadable;
  DomView document{root, true};
  auto generated = document["generatedAt"].string();
  DomView apps = document["apps"];
  if (!generated || !apps.present() || apps.value.type() != Type::ARRAY) return DomRead::unreadable;
  out.generated_at = *generated;
  out.entries = apps.value.get_array().value_unsafe();
  for (auto entry : out.entries)
    if (entry.type() != Type::OBJECT) return DomRead::unreadable;
  return DomRead::read;
}

// The valid entries, or nullopt when the document cannot be read.
std::optional<Catalog> read_valid(simdjson::dom::parser& parser, std::string_view text,
                                  std::string_view web_host) {
  DomDocument dom;
  switch (read_dom(parser, text, dom)) {
    case DomRead::unreadable: return std::nullopt;
    case DomRead::refused_by_simdjson: {
      // Rare texts only simdjson refuses: read them whole as parse_strict does.
      auto document = read_document(text);
      if (!document) return std::nullopt;
      Catalog catalog;
      catalog.generated_at = std::move(document->generated_at);
      std::unordered_set<std::string> kept;
      for (auto& entry : document->apps)
        if (validate_catalog_entry(entry, kPlatform, kept, web_host))
          catalog.apps.push_back(std::move(entry));
      return catalog;
    }
    case DomRead::read: break;
  }
  Catalog catalog;
  catalog.generated_at = std::string(dom.generated_at);
  std::unordered_set<std::string> kept;
  for (auto entry : dom.entries) {
    // convert refuses a key twice on its own.
    bool readable = entry_passes(DomView{entry, true}, kPlatform, kept, web_host)
                        ? json::convert(entry, catalog.apps.emplace_back())
                        : json::keys_unique(entry);
    if (!readable) return std::nullopt;
  }
  return catalog;
}

// The parser is shared by the documents read one after the other at start, so
// its buffers are allocated once.
Result<Catalog> parse_with(simdjson::dom::parser& parser, std::string_view text,
                           std::string_view web_host) {
  auto catalog = read_valid(parser, text, web_host);
  if (!catalog) return fail(kUnreadable);
  if (catalog->apps.empty() || !rfc3339::is_utc_millis(catalog->generated_at))
    return fail(kNoValidCatalog);
  return std::move(*catalog);
}

Result<Catalog> merge_with(simdjson::dom::parser& parser, Catalog catalog, const Sources& sources) {
  std::unordered_map<std::string, std::size_t> positions;
  positions.reserve(catalog.apps.size());
  for (std::size_t i = 0; i < catalog.apps.size(); ++i) {
    Json& entry = catalog.apps[i];
    for (const char* key : {"manifest", "title", "summary", "localCategory"}) entry.erase(key);
    positions.emplace(ascii::to_lower(entry["fullName"].get_ref<const std::string&>()), i);
  }

  ZX_TRY(Catalog overlay, parse_with(parser, sources.overlay, sources.web_host));
  for (auto& item : overlay.apps) {
    const Json* categories = member(item, "categories");
    item["localCategory"] = categories && categories->is_array() && !categories->empty()
                                ? (*categories)[0]
                                : Json(nullptr);
    auto found = positions.find(ascii::to_lower(item["fullName"].get_ref<const std::string&>()));
    if (found == positions.end()) {
      catalog.apps.push_back(std::move(item));
      continue;
    }
    Json& entry = catalog.apps[found->second];
    for (const char* key : {"title", "summary", "localCategory"}) {
      const Json* value = member(item, key);
      entry[key] = value ? *value : Json(nullptr);
    }
  }
  return catalog;
}

}  // namespace

Result<Catalog> parse_catalog(std::string_view text, std::string_view web_host) {
  simdjson::dom::parser parser;
  return parse_with(parser, text, web_host);
}

Result<Catalog> merge_catalog_manifest(Catalog catalog, const Sources& sources) {
  simdjson::dom::parser parser;
  return merge_with(parser, std::move(catalog), sources);
}

Result<Catalog> choose_catalog(const Sources& sources, const std::optional<std::string>& cached) {
  simdjson::dom::parser parser;
  ZX_TRY(Catalog builtin, parse_with(parser, sources.builtin, sources.web_host));
  if (cached) {
    auto fetched = parse_with(parser, *cached, sources.web_host);
    if (fetched && fetched->generated_at >= builtin.generated_at)
      return merge_with(parser, std::move(*fetched), sources);
  }
  return merge_with(parser, std::move(builtin), sources);
}

namespace {

// A document's valid entries as simdjson's elements, valid while its parser
// reads nothing else.
struct ValidDom {
  std::string generated_at;
  std::vector<simdjson::dom::element> entries;
};

// As parse_with, except that the kept entries' keys are checked only as they
// are written (or by kept_keys_unique); none when simdjson refused the text,
// which only the reading that builds values takes.
std::optional<Result<ValidDom>> valid_dom(simdjson::dom::parser& parser, std::string_view text,
                                          std::string_view web_host) {
  DomDocument dom;
  switch (read_dom(parser, text, dom)) {
    case DomRead::unreadable: return Result<ValidDom>(fail(kUnreadable));
    case DomRead::refused_by_simdjson: return std::nullopt;
    case DomRead::read: break;
  }
  ValidDom valid;
  valid.generated_at = std::string(dom.generated_at);
  std::unordered_set<std::string> kept;
  for (auto entry : dom.entries) {
    if (entry_passes(DomView{entry, true}, kPlatform, kept, web_host))
      valid.entries.push_back(entry);
    else if (!json::keys_unique(entry))
      return Result<ValidDom>(fail(kUnreadable));
  }
  if (valid.entries.empty() || !rfc3339::is_utc_millis(valid.generated_at))
    return Result<ValidDom>(fail(kNoValidCatalog));
  return Result<ValidDom>(std::move(valid));
}

std::string_view full_name_of(simdjson::dom::element entry) {
  return *DomView{entry, true}["fullName"].string();  // every kept entry has one
}

std::optional<simdjson::dom::element> member_of(simdjson::dom::element object, std::string_view key) {
  DomView found = DomView{object, true}[key];
  if (!found.present()) return std::nullopt;
  return found.value;
}

bool kept_keys_unique(const ValidDom& document) {
  return std::all_of(document.entries.begin(), document.entries.end(),
                     [](simdjson::dom::element entry) { return json::keys_unique(entry); });
}

// merge_with's rules, applied while the entries are written; none at a key
// twice in an entry.
std::optional<Kept> merge_written(const ValidDom& catalog, const ValidDom& overlay) {
  std::unordered_map<std::string, std::size_t> positions;
  positions.reserve(catalog.entries.size());
  for (std::size_t i = 0; i < catalog.entries.size(); ++i)
    positions.emplace(ascii::to_lower(full_name_of(catalog.entries[i])), i);

  struct Curated {
    std::optional<simdjson::dom::element> title, summary, category;  // none: null
  };
  std::vector<std::optional<Curated>> curated(catalog.entries.size());
  std::vector<std::pair<simdjson::dom::element, std::optional<simdjson::dom::element>>> added;
  for (simdjson::dom::element item : overlay.entries) {
    std::optional<simdjson::dom::element> category;
    if (auto categories = member_of(item, "categories");
        categories && categories->type() == simdjson::dom::element_type::ARRAY) {
      simdjson::dom::array list = categories->get_array().value_unsafe();
      if (list.size() > 0) category = *list.begin();
    }
    auto found = positions.find(ascii::to_lower(full_name_of(item)));
    if (found == positions.end())
      added.emplace_back(item, category);
    else
      curated[found->second] = Curated{member_of(item, "title"), member_of(item, "summary"), category};
  }

  Kept kept{catalog.generated_at, {}};
  std::vector<json::Member> members;
  auto own_members = [&](simdjson::dom::element entry, std::initializer_list<std::string_view> dropped) {
    members.clear();
    simdjson::dom::object object = entry.get_object().value_unsafe();
    for (auto field : object)
      if (std::find(dropped.begin(), dropped.end(), field.key) == dropped.end())
        members.push_back({field.key, field.value});
  };
  bool unique = true;
  auto write = [&](std::string& out) { unique = json::write_members(members, out) && unique; };
  for (std::size_t i = 0; i < catalog.entries.size(); ++i) {
    own_members(catalog.entries[i], {"manifest", "title", "summary", "localCategory"});
    if (const auto& c = curated[i]) {
      members.push_back({"title", c->title});
      members.push_back({"summary", c->summary});
      members.push_back({"localCategory", c->category});
    }
    kept.apps.append(full_name_of(catalog.entries[i]), write);
  }
  for (const auto& [item, category] : added) {
    own_members(item, {"localCategory"});
    members.push_back({"localCategory", category});
    kept.apps.append(full_name_of(item), write);
  }
  if (!unique) return std::nullopt;
  kept.apps.shrink_to_fit();
  return kept;
}

}  // namespace

Result<Kept> choose_kept(const Sources& sources, const std::optional<std::string>& cached) {
  // Whatever this reading does not take (a text simdjson refuses, a key twice
  // in a kept entry) goes the way of values, which says what is wrong.
  auto by_values = [&]() -> Result<Kept> {
    ZX_TRY(Catalog chosen, choose_catalog(sources, cached));
    return keep(chosen);
  };
  // Two parsers: the chosen document's elements must outlive the overlay's
  // reading, and the parser of the one not chosen reads the overlay.
  simdjson::dom::parser first, second;
  auto builtin = valid_dom(first, sources.builtin, sources.web_host);
  if (!builtin) return by_values();
  ZX_TRY(ValidDom from_builtin, std::move(*builtin));
  std::optional<ValidDom> from_cache;
  if (cached) {
    auto fetched = valid_dom(second, *cached, sources.web_host);
    if (!fetched) return by_values();
    if (*fetched && (*fetched)->generated_at >= from_builtin.generated_at) {
      // The built-in copy must still be readable as a whole.
      if (!kept_keys_unique(from_builtin)) return by_values();
      from_cache = std::move(**fetched);
    }
  }
  auto overlay = valid_dom(from_cache ? first : second, sources.overlay, sources.web_host);
  if (!overlay) return by_values();
  ZX_TRY(ValidDom from_overlay, std::move(*overlay));
  auto kept = merge_written(from_cache ? *from_cache : from_builtin, from_overlay);
  if (!kept) return by_values();
  return std::move(*kept);
}

}  // namespace zarnix::catalog
