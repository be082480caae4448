// A parsed catalogue, merged with the curated overlay or not, written out
// parses again with the same entries; kept as compact texts, it writes the
// same text and reads back the same entries; and the start takes the input
// as row 1 exactly when a synchronisation would, with the same catalogue.
#include <fstream>
#include <sstream>
#include <string>

#include "catalog/catalog.h"
#include "fuzz_check.h"

namespace {

// The tests' small overlay: the built-in one is large enough to slow every run.
const std::string& overlay() {
  static const std::string text = [] {
    std::ifstream in(ZARNIX_SOURCE_DIR "/tests/catalog/data/manifest_catalog.json", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }();
  return text;
}

constexpr std::string_view kWebHost = "github.com";

void check_round_trip(const zarnix::catalog::Catalog& catalog) {
  using namespace zarnix::catalog;
  std::string written = to_json(catalog).dump();
  auto again = parse_catalog(written, kWebHost);
  FUZZ_CHECK(again);
  FUZZ_CHECK(again->generated_at == catalog.generated_at);
  FUZZ_CHECK(again->apps == catalog.apps);

  const Kept kept = keep(catalog);
  FUZZ_CHECK(to_json_text(kept) == to_json_text(catalog));
  FUZZ_CHECK(kept.apps.values() == catalog.apps);
  for (const auto& entry : catalog.apps) {
    const auto& name = entry.at("fullName").get_ref<const std::string&>();
    FUZZ_CHECK(kept.apps.contains(name));
  }
}

// With the input as row 1 next to a small built-in copy, the start takes the
// row exactly when a synchronisation's reading (parse_catalog, then the
// merge) accepts it and it is not older than the built-in copy, and then
// keeps what that reading gives; otherwise it keeps the built-in copy.
void check_start_reads_as_sync(std::string_view cached) {
  using namespace zarnix::catalog;
  static const std::string builtin = [] {
    std::ifstream in(ZARNIX_SOURCE_DIR "/tests/catalog/data/builtin_catalog.json", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }();
  const Sources sources{.builtin = builtin, .overlay = overlay(), .web_host = std::string(kWebHost)};
  static const std::string builtin_only = to_json_text(choose_kept(sources, std::nullopt).value());
  static const std::string builtin_time = choose_kept(sources, std::nullopt).value().generated_at;

  auto at_start = choose_kept(sources, std::optional<std::string>(cached));
  FUZZ_CHECK(at_start);
  auto parsed = parse_catalog(cached, kWebHost);
  auto merged = parsed ? merge_catalog_manifest(*parsed, sources)
                       : zarnix::Result<Catalog>(std::unexpected(parsed.error()));
  auto fetched = keep_fetched(sources, cached);
  FUZZ_CHECK(fetched.has_value() == merged.has_value());
  if (!merged) {
    FUZZ_CHECK(fetched.error().text == merged.error().text);
    FUZZ_CHECK(to_json_text(*at_start) == builtin_only);
    return;
  }
  FUZZ_CHECK(to_json_text(*fetched) == to_json_text(*merged));
  if (merged->generated_at >= builtin_time)
    FUZZ_CHECK(to_json_text(*at_start) == to_json_text(*merged));
  else
    FUZZ_CHECK(to_json_text(*at_start) == builtin_only);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarnix::catalog;
  check_start_reads_as_sync(fuzz::text(data, size));
  auto catalog = parse_catalog(fuzz::text(data, size), kWebHost);
  if (!catalog) {
    FUZZ_CHECK(catalog.error().text == kUnreadable || catalog.error().text == kNoValidCatalog);
    return 0;
  }
  FUZZ_CHECK(!catalog->apps.empty());
  check_round_trip(*catalog);

  Sources sources{.builtin = {}, .overlay = overlay(), .web_host = std::string(kWebHost)};
  auto merged = merge_catalog_manifest(*catalog, sources);
  FUZZ_CHECK(merged);
  FUZZ_CHECK(merged->apps.size() >= catalog->apps.size());
  check_round_trip(*merged);
  return 0;
}
