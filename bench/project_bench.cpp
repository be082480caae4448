// The pure steps of README pages and their translation, at their largest
// inputs: a 10 MiB body scanned for a Chinese link, a 64,000-character text
// digested and split into a full batch of ranges, a full reply parsed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "project/readme.h"
#include "translation/translation.h"

namespace {

using namespace zarnix;

// Markdown-like text dense with links and quotes, none of them Chinese READMEs.
std::string link_heavy(std::size_t bytes) {
  const std::string unit = "See [the docs](docs/guide.md) and \"quoted\" 'words' (notes).\n";
  std::string out;
  while (out.size() + unit.size() <= bytes) out += unit;
  return out;
}

std::string mixed_text(std::size_t characters) {
  std::string out;
  for (std::size_t i = 0; i < characters; ++i) out += (i % 3 == 0) ? "中" : (i % 97 == 0 ? "😀" : "a");
  return out;
}

void BM_FindChineseLink10MiB(benchmark::State& state) {
  std::string text = link_heavy(10 * 1024 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(project::find_chinese_readme_link(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindChineseLink10MiB)->Unit(benchmark::kMillisecond);

void BM_RevisionOfLongestText(benchmark::State& state) {
  std::string text = mixed_text(project::kReadmeCharLimit);
  for (auto _ : state) benchmark::DoNotOptimize(project::readme_revision(text, "README.md"));
}
BENCHMARK(BM_RevisionOfLongestText)->Unit(benchmark::kMicrosecond);

void BM_SegmentsOfAFullBatch(benchmark::State& state) {
  std::string text = mixed_text(project::kReadmeCharLimit);
  std::vector<translation::Range> ranges;
  for (std::uint64_t i = 0; i < translation::kMaxRanges; ++i) ranges.push_back({i * 2000, i * 2000 + 75});
  for (auto _ : state) benchmark::DoNotOptimize(translation::build_translation_segments(text, ranges));
}
BENCHMARK(BM_SegmentsOfAFullBatch)->Unit(benchmark::kMicrosecond);

void BM_ParseAFullReply(benchmark::State& state) {
  nlohmann::json object = nlohmann::json::object();
  for (int i = 1; i <= 24; ++i) object[std::to_string(i)] = mixed_text(75);
  nlohmann::json reply = {
      {"choices", nlohmann::json::array({{{"finish_reason", "stop"},
                                          {"message", {{"content", "```json\n" + object.dump() + "\n```"}}}}})}};
  std::string body = reply.dump();
  for (auto _ : state) benchmark::DoNotOptimize(translation::parse_translation_reply(body, 24));
}
BENCHMARK(BM_ParseAFullReply)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
