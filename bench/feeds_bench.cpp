// A full star-chart round (9 searches of 45 names, answered by the local HTTPS
// server, the record saved to library.db) and make_icon_webp of a 2048 by
// 2048 PNG.
#include <benchmark/benchmark.h>

#include <sstream>

#include "charts/charts.h"
#include "monthly/icons/icons.h"
#include "net/api.h"
#include "support/fake_server.h"
#include "support/store_fixture.h"
#include "support/test_images.h"

namespace zarnix {
namespace {

using nlohmann::json;

// Builds the reply from the query itself: each `repo:Org/App7` word becomes an item named
// Org/App7, and other search words are skipped. Star counts restart at 100000 with every request
// and fall by one per item.
test::Reply answer_all(const test::RecordedRequest& request) {
  json items = json::array();
  std::istringstream words(request.query_value("q").value_or(""));
  std::string word;
  std::uint64_t stars = 100000;
  while (words >> word) {
    if (word.starts_with("repo:"))
      items.push_back({{"full_name", word.substr(5)},
                       {"stargazers_count", stars--},
                       {"pushed_at", "2026-11-30T08:00:00Z"},
                       {"description", "A project with the fields GitHub sends along."},
                       {"language", "C++"}, {"forks_count", 12}, {"open_issues_count", 3}});
  }
  return test::Reply::ok(json{{"total_count", items.size()}, {"items", items}}.dump());
}

void BM_ChartRoundOfNineChunks(benchmark::State& state) {
  testing::ScratchDir dir;
  testing::CatalogFixture fixture;
  Shared<store::Store> store;
  {
    auto opened = store::open_store(store::Database::open(dir.db()).value(), fixture.sources());
    std::vector<json> apps;
    // 405 apps fill nine searches of 45 names exactly.
    for (int i = 0; i < 405; ++i)
      apps.push_back({{"fullName", "Org/App" + std::to_string(i)}, {"stars", 100000 - i}});
    opened->catalog.apps = std::move(apps);
    **lock_state(store) = std::move(*opened);
  }
  test::FakeServer server;
  server.route("GET", "api.github.com", "/search/repositories", answer_all);
  Settings settings = server.settings();
  // A hand-driven clock: the source's lambda holds it by reference, so each step in the loop is
  // seen by the next round.
  std::int64_t now = 1'800'000'000;
  charts::RoundSource source{net::api_client(settings).value(), settings.hosts.github_api,
                             [&now] { return now; }};
  runtime::AsyncLock lock;
  for (auto _ : state) {
    now += 100;  // past `next`, so every call runs a round
    auto charts = charts::refresh_charts(store, lock, source, true);
    // A round that leaves out entries or carries a warning also counts as failed, so a partial
    // answer cannot pass as a fast one.
    if (!charts || charts->entries.size() != 405 || !charts->warning.empty())
      state.SkipWithError("round failed");
  }
  // A plain total, not a rate: 10 iterations report 90 searches.
  state.counters["searches"] = benchmark::Counter(9.0 * state.iterations());
}
// Wall time, since a round waits on the server and CPU time would miss that.
BENCHMARK(BM_ChartRoundOfNineChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MakeIconWebpFrom2048Png(benchmark::State& state) {
  std::string png = test::encode_png(test::gradient(2048, 2048));
  // A view into `png`, which must therefore outlive the loop. Encoding happens before it and is
  // not timed.
  auto bytes = std::as_bytes(std::span(png.data(), png.size()));
  for (auto _ : state) {
    auto icon = monthly::make_icon_webp(bytes);
    if (!icon) state.SkipWithError("no icon");
    benchmark::DoNotOptimize(icon);
  }
  state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_MakeIconWebpFrom2048Png)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zarnix

BENCHMARK_MAIN();
