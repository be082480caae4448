// Choosing and merging the catalogue at start (parse both built-in documents,
// validate every entry, merge the overlay; and at start also write the kept
// text), next to Python's json module parsing the same documents in the same
// run: once as a whole python3 process per iteration, once timed inside one
// process (parse only). The start is timed with the built-in copy alone and
// with a generated 4,000-app copy in row 1 (bench/make_catalog.py).
//
// Then a synchronisation after the fetch (parse, validate, merge, row 1
// written, the catalogue in force replaced, the answer's text written) of a
// generated 4,000- and 40,000-app catalogue, next to Python reading the same
// text and the overlay and writing the apps back; its growth from 4,000 to
// 40,000 apps is printed next to Python's.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "catalog/catalog.h"
#include "large_catalog.h"
#include "ratio_main.h"
#include "embedded/builtin_catalog.h"
#include "embedded/manifest_catalog.h"
#include "store/store.h"
#include "sync/sync.h"
#include "util/json.h"

namespace {

using namespace zarnix;

const std::string kBuiltin = ZARNIX_SOURCE_DIR "/data/builtin_catalog.json";
const std::string kOverlay = ZARNIX_SOURCE_DIR "/data/manifest_catalog.json";

// A scratch folder for the generated catalogues (Python reads them as files)
// and the synchronising store's library.db.
struct Scratch {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zarnix-catalog-bench-" + std::to_string(::getpid()));
  std::map<int, std::string> texts;
  Scratch() { std::filesystem::create_directories(dir); }
  ~Scratch() { std::filesystem::remove_all(dir); }

  const std::string& text(int apps) {
    auto [at, made] = texts.try_emplace(apps);
    if (made) {
      at->second = bench::generated_catalog_text(apps);
      std::ofstream(file(apps), std::ios::binary) << at->second;
    }
    return at->second;
  }
  std::string file(int apps) const { return (dir / ("catalog-" + std::to_string(apps) + ".json")).string(); }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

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

// The start with a generated 4,000-app copy in row 1, which it chooses.
void BM_StartWith4000AppRow(benchmark::State& state) {
  catalog::Sources sources = catalog::embedded_sources("github.com");
  const std::optional<std::string> row = scratch().text(4000);
  std::size_t entries = 0;
  for (auto _ : state) {
    auto chosen = catalog::choose_kept(sources, row);
    if (!chosen) state.SkipWithError(chosen.error().text.c_str());
    else entries = chosen->apps.size();
    benchmark::DoNotOptimize(chosen);
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_StartWith4000AppRow)->Unit(benchmark::kMillisecond);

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

// Python's json.loads of the built-in copy, the row and the overlay.
void BM_PythonParseOnlyWith4000AppRow(benchmark::State& state) {
  std::string command =
      "python3 -c 'import json, time\n"
      "a = open(\"" + kBuiltin + "\", encoding=\"utf-8\").read()\n"
      "r = open(\"" + scratch().file(4000) + "\", encoding=\"utf-8\").read()\n"
      "b = open(\"" + kOverlay + "\", encoding=\"utf-8\").read()\n"
      "n = 20\n"
      "t = time.perf_counter()\n"
      "for _ in range(n): json.loads(a); json.loads(r); json.loads(b)\n"
      "print((time.perf_counter() - t) / n)'";
  scratch().text(4000);
  bench::time_self_timed_command(state, command);
}
BENCHMARK(BM_PythonParseOnlyWith4000AppRow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The text the command answers with.
std::string answer_text(const catalog::Kept& saved) { return catalog::to_json_text(saved); }

// What sync_catalog does once the text is fetched, on a store over a scratch
// library.db: the same text every round (an equal time is accepted).
void sync_catalog(benchmark::State& state, int apps) {
  const std::string& text = scratch().text(apps);
  auto db = store::Database::open(scratch().dir / ("library-" + std::to_string(apps) + ".db"));
  auto opened = db ? store::open_store(std::move(*db), catalog::embedded_sources("github.com"))
                   : Result<store::Store>(fail(db.error().text));
  if (!opened) {
    state.SkipWithError(opened.error().text.c_str());
    return;
  }
  store::Store store = std::move(*opened);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto saved = sync::save_catalog(store, text);
    if (!saved) {
      state.SkipWithError(saved.error().text.c_str());
      break;
    }
    std::string answer = answer_text(*saved);
    bytes = answer.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["entries"] = static_cast<double>(store.catalog.apps.size());
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
void BM_SyncCatalog4000(benchmark::State& state) { sync_catalog(state, 4000); }
void BM_SyncCatalog40000(benchmark::State& state) { sync_catalog(state, 40000); }
BENCHMARK(BM_SyncCatalog4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SyncCatalog40000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Python reading the fetched text and the overlay and writing the apps back,
// timed inside one process.
void python_sync(benchmark::State& state, int apps, int rounds) {
  std::string command =
      "python3 -c 'import json, time\n"
      "r = open(\"" + scratch().file(apps) + "\", encoding=\"utf-8\").read()\n"
      "b = open(\"" + kOverlay + "\", encoding=\"utf-8\").read()\n"
      "n = " + std::to_string(rounds) + "\n"
      "t = time.perf_counter()\n"
      "for _ in range(n): d = json.loads(r); o = json.loads(b); "
      "json.dumps(d[\"apps\"] + o[\"apps\"], ensure_ascii=False, separators=(\",\", \":\"))\n"
      "print((time.perf_counter() - t) / n)'";
  scratch().text(apps);
  bench::time_self_timed_command(state, command);
}
void BM_PythonSync4000(benchmark::State& state) { python_sync(state, 4000, 10); }
void BM_PythonSync40000(benchmark::State& state) { python_sync(state, 40000, 2); }
BENCHMARK(BM_PythonSync4000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PythonSync40000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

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
       {"catalog_strict_parse/python_json_loads", "BM_StrictParseOnly", "BM_PythonParseOnly"},
       {"catalog_start_with_4000_app_row/python_json_loads", "BM_StartWith4000AppRow",
        "BM_PythonParseOnlyWith4000AppRow"},
       {"sync_catalog_4000/python_json_loads_dumps", "BM_SyncCatalog4000", "BM_PythonSync4000"},
       {"sync_catalog_40000/python_json_loads_dumps", "BM_SyncCatalog40000", "BM_PythonSync40000"},
       {"sync_catalog_40000/sync_catalog_4000", "BM_SyncCatalog40000", "BM_SyncCatalog4000"},
       {"python_sync_40000/python_sync_4000", "BM_PythonSync40000", "BM_PythonSync4000"}});
}
