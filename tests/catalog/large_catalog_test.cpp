// The benches' large catalogue, made by bench/make_catalog.py, is one the
// program synchronises whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "catalog/catalog.h"

namespace zarnix::catalog {
namespace {

// Collects the command's standard output in chunks of up to 64 KiB until fread gives 0. If popen
// fails the result is empty, which the caller's ASSERT_FALSE catches; a non-zero exit fails the
// test here but still hands back what was read.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

std::string make_catalog(int count) {
  return run("python3 " ZARNIX_SOURCE_DIR "/bench/make_catalog.py --count " + std::to_string(count));
}

TEST(LargeCatalogTest, EveryGeneratedEntryIsKeptAndMergedWithTheOverlay) {
  std::string text = make_catalog(1000);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(make_catalog(1000), text) << "the same bytes every run";

  auto parsed = parse_catalog(text, "github.com");
  ASSERT_TRUE(parsed) << parsed.error().text;
  EXPECT_EQ(parsed->apps.size(), 1000u);

  Sources sources = embedded_sources("github.com");
  auto builtin = parse_catalog(sources.builtin, "github.com");
  ASSERT_TRUE(builtin);
  EXPECT_GT(parsed->generated_at, builtin->generated_at) << "a synchronisation accepts it";

  auto chosen = choose_catalog(sources, text);
  ASSERT_TRUE(chosen) << chosen.error().text;
  EXPECT_EQ(chosen->generated_at, parsed->generated_at);
  auto overlay = parse_catalog(sources.overlay, "github.com");
  ASSERT_TRUE(overlay);
  // The sum holds only while no overlay name equals a generated one; two entries merged into one
  // would make the total smaller.
  ASSERT_EQ(chosen->apps.size(), 1000u + overlay->apps.size()) << "no generated name meets the overlay";

  std::set<std::string> names;
  for (const auto& e : chosen->apps) {
    std::string name = e["fullName"].get<std::string>();
    // tolower is undefined for negative char values, hence the cast. Folding case makes names that
    // differ only in case count as duplicates.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  // The first entries are the built-in ones as they are, later ones renamed copies.
  EXPECT_EQ(chosen->apps[0], builtin->apps[0]);
  // This index is the first entry of the second pass: with 40 built-in entries, entry 40 would be
  // entry 0 again with "-1" after its name.
  EXPECT_EQ(chosen->apps[builtin->apps.size()]["fullName"],
            builtin->apps[0]["fullName"].get<std::string>() + "-1");
}

}  // namespace
}  // namespace zarnix::catalog
