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

// The entry rules read through one of two views: nlohmann values, or
// simdjson's document before any nlohmann value is built (most entries of a
// catalogue are dropped, and building them costs more than reading them).
// A view is absent for a missing member.

struct ValueView {
  const SortedJson* value = nullptr;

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
  const json::ObjectIndex* index = nullptr;  // of value, when it is an object read so

  bool present() const { return found; }
  DomView operator[](std::string_view key) const {
    if (index) {
      auto at = index->find(key);
      return at ? DomView{*at, true} : DomView{};
    }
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
                  std::unordered_set<std::string>& taken_names, std::string_view web_host) {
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

  return taken_names.insert(ascii::to_lower(*full_name)).second;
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

Entries::Entries(const std::vector<SortedJson>& apps) {
  spans_.reserve(apps.size());
  for (const SortedJson& entry : apps) {
    const SortedJson* name = json::member(entry, "fullName");
    append(name && name->is_string() ? std::optional<std::string_view>(name->get_ref<const std::string&>())
                                     : std::nullopt,
           [&](std::string& out) { out += entry.dump(-1, ' ', false, SortedJson::error_handler_t::replace); });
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

std::optional<SortedJson> Entries::find(std::string_view full_name) const {
  auto i = index_of(full_name);
  if (!i) return std::nullopt;
  return SortedJson::parse(std::string_view(text_).substr(spans_[*i].begin, spans_[*i].size));
}

std::vector<std::string> Entries::full_names() const {
  std::vector<std::string> out;
  out.reserve(spans_.size());
  for (const Span& s : spans_)
    if (s.named) out.push_back(names_.substr(s.name_begin, s.name_size));
  return out;
}

std::vector<SortedJson> Entries::values() const {
  // simdjson reads the whole array several times faster than nlohmann reads
  // the entries one by one; nlohmann only for what simdjson does not take.
  std::vector<SortedJson> out(spans_.size());
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (json::parse_dom(parser, text_, root) == json::DomRead::read) {
    std::size_t i = 0;
    bool read = true;
    simdjson::dom::array items = root.get_array().value_unsafe();
    for (auto item : items)
      read = read && i < out.size() && json::convert(item, out[i++]);
    if (read && i == out.size()) return out;
  }
  for (std::size_t i = 0; i < spans_.size(); ++i)
    out[i] = SortedJson::parse(std::string_view(text_).substr(spans_[i].begin, spans_[i].size));
  return out;
}

Kept keep(const Catalog& catalog) { return Kept{catalog.generated_at, Entries(catalog.apps)}; }

std::string to_json_text(const Kept& kept) {
  const std::string at = SortedJson(kept.generated_at).dump(-1, ' ', false, SortedJson::error_handler_t::replace);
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

bool validate_catalog_entry(const SortedJson& entry, std::string_view platform,
                            std::unordered_set<std::string>& taken_names, std::string_view web_host) {
  return entry_passes(ValueView{&entry}, platform, taken_names, web_host);
}

namespace {

// What simdjson made of a document whose own keys and whose members other
// than `apps` give every key once: its generatedAt and its entries, each an
// object.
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

// A document's valid entries as simdjson's elements, valid while its parser
// reads nothing else.
struct ValidDom {
  std::string generated_at;
  std::vector<simdjson::dom::element> entries;
};

// The one reading of a catalogue text, which the start, a synchronisation
// and parse_catalog share. A key twice anywhere, also in an entry that is
// dropped or under a key the merge drops, makes the whole document
// unreadable; then the valid entries are kept in their order.
Result<ValidDom> read_valid(simdjson::dom::parser& parser, std::string_view text,
                            std::string_view web_host) {
  DomDocument dom;
  DomRead read = read_dom(parser, text, dom);
  std::string rewritten;
  if (read == DomRead::refused_by_simdjson) {
    // Rare texts only nlohmann takes (integers beyond 64 bits, which it reads
    // as floating-point numbers): its values written again read here as it
    // read them.
    auto value = json::parse_refused(text);
    if (!value) return fail(kUnreadable);
    rewritten = value->dump();
    read = read_dom(parser, rewritten, dom);
  }
  if (read != DomRead::read) return fail(kUnreadable);

  ValidDom valid;
  valid.generated_at = std::string(dom.generated_at);
  std::unordered_set<std::string> taken_names;
  json::ObjectIndex members;
  for (auto entry : dom.entries) {
    members.read(entry.get_object().value_unsafe());
    if (!members.keys_unique()) return fail(kUnreadable);
    if (entry_passes(DomView{entry, true, &members}, kPlatform, taken_names, web_host))
      valid.entries.push_back(entry);
  }
  if (valid.entries.empty() || !rfc3339::is_utc_millis(valid.generated_at)) return fail(kNoValidCatalog);
  return valid;
}

std::string_view full_name_of(simdjson::dom::element entry) {
  return *DomView{entry, true}["fullName"].string();  // every kept entry has one
}

std::optional<simdjson::dom::element> member_of(simdjson::dom::element object, std::string_view key) {
  DomView found = DomView{object, true}[key];
  if (!found.present()) return std::nullopt;
  return found.value;
}

// The overlay merge, written as the kept form: each entry of the catalogue
// without the curated keys (manifest, title, summary, localCategory), a match
// (ASCII letter case ignored) given the overlay's title, summary and first
// category (null where the overlay lacks one), then the unmatched overlay
// entries whole with their first category as localCategory.
Kept merge_written(const ValidDom& catalog, const ValidDom& overlay) {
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
  // Every key is given once (read_valid), and the keys set are the ones dropped.
  auto write = [&](std::string& out) { json::write_members(members, out); };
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
  kept.apps.shrink_to_fit();
  return kept;
}

Catalog values_of(const Kept& kept) { return Catalog{kept.generated_at, kept.apps.values()}; }

}  // namespace

Result<Catalog> parse_catalog(std::string_view text, std::string_view web_host) {
  simdjson::dom::parser parser;
  ZX_TRY(ValidDom valid, read_valid(parser, text, web_host));
  Catalog catalog;
  catalog.generated_at = std::move(valid.generated_at);
  catalog.apps.resize(valid.entries.size());
  for (std::size_t i = 0; i < valid.entries.size(); ++i)
    if (!json::convert(valid.entries[i], catalog.apps[i])) return fail(kUnreadable);
  return catalog;
}

Result<Catalog> merge_catalog_manifest(Catalog catalog, const Sources& sources) {
  // The entries go through the merge the start uses, read back from the text
  // they write; each must have a fullName string, as parsed entries do.
  simdjson::dom::parser parser, overlay_parser;
  const std::string text = to_json_text(catalog);
  DomDocument dom;
  if (read_dom(parser, text, dom) != DomRead::read) return fail(kUnreadable);
  ValidDom entries{catalog.generated_at, {}};
  for (auto entry : dom.entries) {
    if (!DomView{entry, true}["fullName"].string()) return fail(kUnreadable);
    entries.entries.push_back(entry);
  }
  ZX_TRY(ValidDom overlay, read_valid(overlay_parser, sources.overlay, sources.web_host));
  return values_of(merge_written(entries, overlay));
}

Result<Kept> keep_fetched(const Sources& sources, std::string_view text) {
  simdjson::dom::parser parser, overlay_parser;
  ZX_TRY(ValidDom fetched, read_valid(parser, text, sources.web_host));
  ZX_TRY(ValidDom overlay, read_valid(overlay_parser, sources.overlay, sources.web_host));
  return merge_written(fetched, overlay);
}

Result<Kept> choose_kept(const Sources& sources, const std::optional<std::string>& cached) {
  // Two parsers: the chosen document's elements must outlive the overlay's
  // reading, and the parser of the one not chosen reads the overlay.
  simdjson::dom::parser first, second;
  ZX_TRY(ValidDom builtin, read_valid(first, sources.builtin, sources.web_host));
  std::optional<ValidDom> from_cache;
  if (cached) {
    auto fetched = read_valid(second, *cached, sources.web_host);
    if (fetched && fetched->generated_at >= builtin.generated_at) from_cache = std::move(*fetched);
  }
  ZX_TRY(ValidDom overlay, read_valid(from_cache ? first : second, sources.overlay, sources.web_host));
  return merge_written(from_cache ? *from_cache : builtin, overlay);
}

Result<Catalog> choose_catalog(const Sources& sources, const std::optional<std::string>& cached) {
  ZX_TRY(Kept kept, choose_kept(sources, cached));
  return values_of(kept);
}

}  // namespace zarnix::catalog
