// A parsed catalogue, merged with the curated overlay or not, written out
// parses again with the same entries; kept as compact texts, it writes the
// same text and reads back the same entries; and the choice written straight
// from the documents is that of the values.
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

// The choice written from the documents equals keeping the chosen values,
// with the input as the cached copy next to a small built-in one.
void check_written_choice(std::string_view cached) {
  using namespace zarnix::catalog;
  static const std::string builtin = [] {
    std::ifstream in(ZARNIX_SOURCE_DIR "/tests/catalog/data/builtin_catalog.json", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }();
  Sources sources{.builtin = builtin, .overlay = overlay(), .web_host = std::string(kWebHost)};
  const std::optional<std::string> row{std::string(cached)};
  auto by_values = choose_catalog(sources, row);
  auto written = choose_kept(sources, row);
  FUZZ_CHECK(by_values.has_value() == written.has_value());
  if (by_values) {
    FUZZ_CHECK(to_json_text(*written) == to_json_text(*by_values));
  } else {
    FUZZ_CHECK(written.error().text == by_values.error().text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarnix::catalog;
  check_written_choice(fuzz::text(data, size));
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
