// Choosing and merging the catalogue at start (parse both built-in documents,
// validate every entry, merge the overlay; and at start also write the kept
// text), next to Python's json module
// parsing the same two files in the same run: once as a whole python3 process
// per iteration, once timed inside one process (parse only).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalog/catalog.h"
#include "ratio_main.h"
#include "embedded/builtin_catalog.h"
#include "embedded/manifest_catalog.h"
#include "util/json.h"

namespace {

using namespace zarnix;

const std::string kBuiltin = ZARNIX_SOURCE_DIR "/data/builtin_catalog.json";
const std::string kOverlay = ZARNIX_SOURCE_DIR "/data/manifest_catalog.json";

template <class Choose>
void choose_and_merge(benchmark::State& state, Choose choose) {
  catalog::Sources sources = catalog::embedded_sources("github.com");
  std::size_t entries = 0;
  for (auto _ : state) {
    auto chosen = choose(sources, std::nullopt);
    if (!chosen) state.SkipWithError(chosen.error().text.c_str());
    else entries = chosen->apps.size();
    benchmark::DoNotOptimize(chosen);
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.SetBytesProcessed(static_cast<int64_t>(
      state.iterations() * (sources.builtin.size() + sources.overlay.size())));
}

// Choosing and merging, the entries built as values.
void BM_ChooseAndMerge(benchmark::State& state) { choose_and_merge(state, catalog::choose_catalog); }
BENCHMARK(BM_ChooseAndMerge)->Unit(benchmark::kMillisecond);

// What the start does now: the same choice and merge, with the kept text
// written from the documents (which the first startup answer used to write
// from the values).
void BM_ChooseMergeAndWriteAtStart(benchmark::State& state) { choose_and_merge(state, catalog::choose_kept); }
BENCHMARK(BM_ChooseMergeAndWriteAtStart)->Unit(benchmark::kMillisecond);

// Only the strict parse of both documents: the same work as Python's json.loads.
void BM_StrictParseOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto a = json::parse_strict(embedded::builtin_catalog);
    auto b = json::parse_strict(embedded::manifest_catalog);
    if (!a || !b) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_StrictParseOnly)->Unit(benchmark::kMillisecond);

void BM_PythonProcess(benchmark::State& state) {
  std::string command = "python3 -c 'import json; json.load(open(\"" + kBuiltin +
                        "\", encoding=\"utf-8\")); json.load(open(\"" + kOverlay +
                        "\", encoding=\"utf-8\"))'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("python3 failed");
}
BENCHMARK(BM_PythonProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// One python3 run that times its own json.loads of both texts; each
// repetition reports the mean of that run as manual time.
void BM_PythonParseOnly(benchmark::State& state) {
  std::string command =
      "python3 -c 'import json, time\n"
      "a = open(\"" + kBuiltin + "\", encoding=\"utf-8\").read()\n"
      "b = open(\"" + kOverlay + "\", encoding=\"utf-8\").read()\n"
      "n = 50\n"
      "t = time.perf_counter()\n"
      "for _ in range(n): json.loads(a); json.loads(b)\n"
      "print((time.perf_counter() - t) / n)'";
  bench::time_self_timed_command(state, command);
}
BENCHMARK(BM_PythonParseOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Every round in memory the earlier rounds made ready, as Python's own loop
  // has it: otherwise malloc gives large blocks back between rounds, and the
  // page faults of refilling them land on whichever benchmark runs first.
  ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return zarnix::bench::run_with_ratios(
      argc, argv,
      {{"catalog_choose_merge/python_json_loads", "BM_ChooseAndMerge", "BM_PythonParseOnly"},
       {"catalog_choose_merge_write_at_start/python_json_loads", "BM_ChooseMergeAndWriteAtStart",
        "BM_PythonParseOnly"},
       {"catalog_strict_parse/python_json_loads", "BM_StrictParseOnly", "BM_PythonParseOnly"}});
}
