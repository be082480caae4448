// The app catalogue: the publisher's document read strictly, its entries kept
// only when they offer a usable Windows download, merged with the curated
// overlay. Entries stay generic JSON objects so every key the publisher adds
// reaches the front end; they are written with their keys in ascending byte
// order.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json.h"
#include "util/result.h"

namespace zarnix::catalog {

inline constexpr const char* kUnreadable = "目录格式无效";
inline constexpr const char* kNoValidCatalog = "未找到适用于当前系统的有效目录";
inline constexpr const char* kOlderRemote = "远端目录时间较早，已保留本地版本";

// The platform whose downloads an entry must offer.
inline constexpr std::string_view kPlatform = "windows";

struct Catalog {
  std::string generated_at;  // 24-byte UTC time; compared as bytes
  std::vector<SortedJson> apps;  // objects; their keys sorted by byte
};

// {"generatedAt": ..., "apps": [...]}, in that order.
nlohmann::ordered_json to_json(const Catalog& catalog);

// The compact UTF-8 text of to_json (bytes that are not UTF-8 replaced, as
// the answers write them), written straight from the entries.
std::string to_json_text(const Catalog& catalog);

// Entries held as their compact text (as to_json_text writes them) instead of
// as trees of values: the catalogue in force is kept for the whole run, and a
// tree takes about four times the memory. Entries are read back on demand.
class Entries {
 public:
  Entries() = default;
  explicit Entries(const std::vector<SortedJson>& apps);
  Entries& operator=(const std::vector<SortedJson>& apps) { return *this = Entries(apps); }
  Entries& operator=(std::initializer_list<SortedJson> apps) { return *this = Entries(std::vector<SortedJson>(apps)); }

  std::size_t size() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }
  void clear() { *this = Entries(); }

  // Whether an entry's fullName is a string equal to full_name byte for byte.
  bool contains(std::string_view full_name) const { return index_of(full_name).has_value(); }
  // That entry, read back; none when no entry has the name.
  std::optional<SortedJson> find(std::string_view full_name) const;
  // Every entry, read back, in order.
  std::vector<SortedJson> values() const;
  // The fullName strings, in order; an entry without one gives none.
  std::vector<std::string> full_names() const;
  // "[entry,entry,...]".
  std::string_view array_text() const { return text_; }
  // Adds an entry that `write` appends to the text given, as compact JSON
  // written as to_json_text writes entries; full_name is its fullName string.
  void append(std::optional<std::string_view> full_name,
              const std::function<void(std::string&)>& write);
  // Gives back the room the appended entries did not take.
  void shrink_to_fit();

 private:
  struct Span {
    std::uint32_t begin = 0, size = 0;       // in text_
    std::uint32_t name_begin = 0, name_size = 0;  // in names_
    bool named = false;                      // fullName is a string
  };
  std::optional<std::size_t> index_of(std::string_view full_name) const;

  std::string text_ = "[]";
  std::string names_;
  std::vector<Span> spans_;
};

// The catalogue in force.
struct Kept {
  std::string generated_at;
  Entries apps;
};

Kept keep(const Catalog& catalog);
// The same text as to_json_text of the catalogue it was kept from.
std::string to_json_text(const Kept& kept);

// The texts and the setting the rules work from.
struct Sources {
  std::string_view builtin;  // the built-in copy of the catalogue
  std::string_view overlay;  // the curated overlay
  std::string web_host;      // GitHub's web host: release downloads start there
};

// The two documents built into the program, with the given web host.
Sources embedded_sources(std::string web_host);

// "https://" + web_host + "/" + full_name + "/releases/download/" starts url,
// byte for byte.
bool has_release_prefix(std::string_view full_name, std::string_view url,
                        std::string_view web_host);

// Whether the entry is kept for the platform. A kept entry adds its
// ASCII-lower-cased fullName to `taken_names`, so a later name differing
// only in letter case is dropped.
bool validate_catalog_entry(const SortedJson& entry, std::string_view platform,
                            std::unordered_set<std::string>& taken_names, std::string_view web_host);

// The document with only its valid entries, in their order. Fails with
// kUnreadable when it cannot be read, kNoValidCatalog when no entry is left or
// its generatedAt is not a 24-byte UTC time with milliseconds.
Result<Catalog> parse_catalog(std::string_view text, std::string_view web_host);

// Every reading of a catalogue text below goes through parse_catalog's rules
// and one merge, so what the start takes from row 1 and what a
// synchronisation takes are the same.

// Applies the overlay: curated keys removed from the catalogue's entries,
// matching entries (ASCII letter case ignored) given the overlay's title,
// summary and local category, the others appended whole.
Result<Catalog> merge_catalog_manifest(Catalog catalog, const Sources& sources);

// merge_catalog_manifest(parse_catalog(text)) as the kept form, written from
// the documents without building their values.
Result<Kept> keep_fetched(const Sources& sources, std::string_view text);

// The copy in force at start, as the kept form: the cached text when it
// parses and is not older than the built-in copy, else the built-in copy;
// then merged. Only a failure of the built-in documents is returned.
Result<Kept> choose_kept(const Sources& sources, const std::optional<std::string>& cached);

// choose_kept's catalogue as values.
Result<Catalog> choose_catalog(const Sources& sources, const std::optional<std::string>& cached);

}  // namespace zarnix::catalog
