// The held monthly at two sizes: the built-in 20 issues and 200 (180 made-up
// issues in front of them), cached in row 3 of a scratch library.db, through
// the three commands that read it: `open_monthly` and `startup` (synchronous,
// on the main thread) and `monthly_icons` for 8 projects whose icons are
// stored. There is no peer: each ratio is to the small size, for a monthly ten
// times as large. Then making a monthly icon from each of the apps' own icons
// in data/icons/repos, with the bytes it comes to.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_fixture.h"
#include "monthly/icons/icons.h"
#include "monthly/refresh.h"
#include "net/api.h"
#include "store/caches.h"
#include "ratio_main.h"
#include "support/recording_desktop.h"

namespace {

using namespace zarnix;
namespace fs = std::filesystem;

monthly::Monthly with_issues(std::size_t count) {
  monthly::Monthly held{1'800'000'000, {}};
  const auto& builtin = monthly::builtin_issues();
  std::uint32_t newest = builtin.front().number + static_cast<std::uint32_t>(count - builtin.size());
  for (std::uint32_t n = newest; n > builtin.front().number; --n) {
    monthly::Issue issue{n, {}};
    for (int i = 0; i < 40; ++i)
      issue.projects.push_back({"maker-" + std::to_string(n) + "/project-" + std::to_string(i),
                                i % 2 ? "Python 项目" : "C 项目",
                                "一个整理第 " + std::to_string(n) + " 期文件与笔记的小工具。"});
    held.issues.push_back(std::move(issue));
  }
  held.issues.insert(held.issues.end(), builtin.begin(), builtin.end());
  return held;
}

struct Fixture {
  std::shared_ptr<testing::RecordingDesktop> desktop = std::make_shared<testing::RecordingDesktop>();
  bench::ScratchApp app{desktop};
  monthly::Monthly held;

  explicit Fixture(std::size_t issues) : held(with_issues(issues)) {
    auto store = lock_state(app.state().store).value();
    if (!monthly::validate_monthly(held) || !monthly::save_monthly(store->connection, held)) std::exit(1);
    // Stored icons for the projects monthly_icons is asked for.
    std::vector<std::byte> webp(2000, std::byte{7});
    for (const auto& repo : icon_repos())
      if (!store::write_monthly_icon(store->connection, repo, webp)) std::exit(1);
  }

  // Eight projects of the oldest issue, as the page asks for them.
  std::vector<std::string> icon_repos() const {
    std::vector<std::string> repos;
    for (std::size_t i = 0; i < 8; ++i) repos.push_back(held.issues.back().projects[i].repo);
    return repos;
  }
};

Fixture& fixture(std::size_t issues) {
  static Fixture small(20), large(200);
  return issues == 20 ? small : large;
}

void open_monthly(benchmark::State& state, std::size_t issues) {
  Fixture& f = fixture(issues);
  const auto& oldest = f.held.issues.back();
  OrderedJson args{{"number", oldest.number}, {"repo", oldest.projects.back().repo}};
  for (auto _ : state) {
    auto answer = f.app.call("open_monthly", args);
    if (!answer) state.SkipWithError(answer.error().text.c_str());
  }
}

void startup(benchmark::State& state, std::size_t issues) {
  Fixture& f = fixture(issues);
  for (auto _ : state) {
    auto answer = f.app.call("startup");
    if (!answer) {
      state.SkipWithError(answer.error().text.c_str());
      break;
    }
    std::string text = answer->dump(/*ascii=*/false);
    benchmark::DoNotOptimize(text);
  }
}

void icons(benchmark::State& state, std::size_t issues) {
  Fixture& f = fixture(issues);
  const Settings& settings = f.app.state().settings;
  monthly::IconFetch fetch{net::api_client(settings).value(), std::nullopt, settings.hosts, {}};
  auto repos = f.icon_repos();
  for (auto _ : state) {
    auto found = monthly::monthly_icons(f.app.state().store, repos, fetch);
    if (!found || found->size() != repos.size()) state.SkipWithError("icons missing");
  }
}

void BM_OpenMonthly20Issues(benchmark::State& s) { open_monthly(s, 20); }
void BM_OpenMonthly200Issues(benchmark::State& s) { open_monthly(s, 200); }
void BM_Startup20Issues(benchmark::State& s) { startup(s, 20); }
void BM_Startup200Issues(benchmark::State& s) { startup(s, 200); }
void BM_MonthlyIcons20Issues(benchmark::State& s) { icons(s, 20); }
void BM_MonthlyIcons200Issues(benchmark::State& s) { icons(s, 200); }
BENCHMARK(BM_OpenMonthly20Issues)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenMonthly200Issues)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Startup20Issues)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Startup200Issues)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonthlyIcons20Issues)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonthlyIcons200Issues)->Unit(benchmark::kMillisecond)->UseRealTime();

// One monthly icon made from each app icon of data/icons/repos (PNG, up to
// 160 px); the time is per icon, `webp_bytes` their mean size.
void BM_MakeIconFromAppIcons(benchmark::State& state) {
  std::vector<std::string> images;
  for (const auto& file : fs::directory_iterator(ZARNIX_SOURCE_DIR "/data/icons/repos")) {
    std::ifstream in(file.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    images.push_back(bytes.str());
  }
  std::size_t made = 0, total = 0;
  for (auto _ : state) {
    made = total = 0;
    for (const auto& image : images) {
      auto icon = monthly::make_icon_webp(std::as_bytes(std::span(image.data(), image.size())));
      if (!icon) continue;
      ++made;
      total += icon->size();
    }
  }
  state.counters["icons"] = static_cast<double>(made);
  state.counters["webp_bytes"] = made ? static_cast<double>(total) / static_cast<double>(made) : 0;
  state.counters["per_icon"] = benchmark::Counter(static_cast<double>(made) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MakeIconFromAppIcons)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return zarnix::bench::run_with_ratios(
      argc, argv,
      {{"open_monthly_200_issues/20_issues", "BM_OpenMonthly200Issues", "BM_OpenMonthly20Issues"},
       {"startup_200_issues/20_issues", "BM_Startup200Issues", "BM_Startup20Issues"},
       {"monthly_icons_200_issues/20_issues", "BM_MonthlyIcons200Issues", "BM_MonthlyIcons20Issues"}});
}
