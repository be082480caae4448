// The `startup` answer in the process: the command through the real
// dispatcher on a state over a scratch folder (the monthly issues, and the
// built-in catalogue or a generated one of 4,000 apps put in force as a
// synchronisation does), serialised as the test host sends it (UTF-8) and as
// the desktop shell sends it (ASCII only, inside its {"ok": ...} envelope).
// The peer is Python's json.dumps of the same payload in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app_fixture.h"
#include "large_catalog.h"
#include "ratio_main.h"

namespace {

using namespace zarnix;

constexpr int kGeneratedApps = 4000;

struct Fixture {
  bench::ScratchApp app;
  std::string payload_file = (app.dir() / "payload.json").string();
  explicit Fixture(int generated_apps) {
    if (generated_apps) app.synchronise(bench::generated_catalog_text(generated_apps));
  }
};

// 0: the built-in catalogue.
Fixture& fixture(int generated_apps) {
  static Fixture builtin(0), generated(kGeneratedApps);
  return generated_apps ? generated : builtin;
}

std::string utf8_text(const Answer& answer) { return answer.dump(/*ascii=*/false); }

void answer_utf8(benchmark::State& state, int generated_apps) {
  Fixture& f = fixture(generated_apps);
  std::size_t size = 0;
  for (auto _ : state) {
    auto answer = f.app.call("startup");
    if (!answer) {
      state.SkipWithError(answer.error().text.c_str());
      break;
    }
    std::string text = utf8_text(*answer);
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void answer_ascii_envelope(benchmark::State& state, int generated_apps) {
  Fixture& f = fixture(generated_apps);
  for (auto _ : state) {
    auto answer = f.app.call("startup");
    if (!answer) {
      state.SkipWithError(answer.error().text.c_str());
      break;
    }
    std::string text = "{\"ok\":" + answer->dump(/*ascii=*/true) + "}";  // as the shell wraps it
    benchmark::DoNotOptimize(text);
  }
}

// One python3 run that loads the payload once and times json.dumps of it;
// each repetition reports that run's mean as manual time.
void python_dumps(benchmark::State& state, int generated_apps, bool ascii) {
  Fixture& f = fixture(generated_apps);
  if (!std::filesystem::exists(f.payload_file))
    std::ofstream(f.payload_file) << utf8_text(f.app.call("startup").value());
  std::string command = std::string("python3 -c 'import json, time\n") + "p = json.load(open(\"" +
                        f.payload_file + "\", encoding=\"utf-8\"))\n" + "n = 30\n" +
                        "t = time.perf_counter()\n" + "for _ in range(n): json.dumps(p, separators=(\",\", \":\"), " +
                        "ensure_ascii=" + (ascii ? "True" : "False") + ")\n" +
                        "print((time.perf_counter() - t) / n)'";
  bench::time_self_timed_command(state, command);
}

void BM_StartupAnswerUtf8(benchmark::State& s) { answer_utf8(s, 0); }
void BM_StartupAnswerAsciiEnvelope(benchmark::State& s) { answer_ascii_envelope(s, 0); }
void BM_PythonDumpsUtf8(benchmark::State& s) { python_dumps(s, 0, false); }
void BM_PythonDumpsAscii(benchmark::State& s) { python_dumps(s, 0, true); }
void BM_StartupAnswerUtf8_4150Apps(benchmark::State& s) { answer_utf8(s, kGeneratedApps); }
void BM_StartupAnswerAsciiEnvelope_4150Apps(benchmark::State& s) { answer_ascii_envelope(s, kGeneratedApps); }
void BM_PythonDumpsUtf8_4150Apps(benchmark::State& s) { python_dumps(s, kGeneratedApps, false); }
void BM_PythonDumpsAscii_4150Apps(benchmark::State& s) { python_dumps(s, kGeneratedApps, true); }

BENCHMARK(BM_StartupAnswerUtf8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartupAnswerAsciiEnvelope)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonDumpsUtf8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PythonDumpsAscii)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_StartupAnswerUtf8_4150Apps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartupAnswerAsciiEnvelope_4150Apps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonDumpsUtf8_4150Apps)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PythonDumpsAscii_4150Apps)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return zarnix::bench::run_with_ratios(
      argc, argv,
      {{"startup_answer_utf8/python_json_dumps", "BM_StartupAnswerUtf8", "BM_PythonDumpsUtf8"},
       {"startup_answer_ascii/python_json_dumps_ascii", "BM_StartupAnswerAsciiEnvelope", "BM_PythonDumpsAscii"},
       {"startup_answer_utf8_4150_apps/python_json_dumps", "BM_StartupAnswerUtf8_4150Apps",
        "BM_PythonDumpsUtf8_4150Apps"},
       {"startup_answer_ascii_4150_apps/python_json_dumps_ascii", "BM_StartupAnswerAsciiEnvelope_4150Apps",
        "BM_PythonDumpsAscii_4150Apps"},
       {"startup_answer_utf8_4150_apps/399_apps", "BM_StartupAnswerUtf8_4150Apps", "BM_StartupAnswerUtf8"}});
}
