// The `startup` answer in the process: the command through the real
// dispatcher on a state over a scratch folder (the built-in catalogue, the
// monthly issues), serialised as the test host sends it (UTF-8) and as the
// desktop shell sends it (ASCII only, inside its {"ok": ...} envelope). The
// peer is Python's json.dumps of the same payload in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/app_state.h"
#include "app/commands.h"
#include "ratio_main.h"

namespace {

using namespace zarnix;

class QuietHandle : public AppHandle {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  std::shared_ptr<AppWindow> window(std::string_view) override { return nullptr; }
  void exit(int) override {}
};

struct Fixture {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zarnix-startup-bench-" + std::to_string(::getpid()));
  std::shared_ptr<AppHandle> handle = std::make_shared<QuietHandle>();
  AppStatePtr state;
  std::string payload_file = (dir / "payload.json").string();

  Fixture() {
    std::filesystem::create_directories(dir);
    auto built = build_app_state(dir / "library.db", dir / "Downloads", handle, AppServices{Settings{}, nullptr});
    if (!built) {
      std::fprintf(stderr, "state: %s\n", built.error().text.c_str());
      std::exit(1);
    }
    state = *built;
  }
  ~Fixture() {
    state.reset();
    std::filesystem::remove_all(dir);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

Result<Answer> call_startup() {
  Result<Answer> answer = fail("no answer");
  CommandCall call{"startup", Json::object(), [&](Result<Answer> r) { answer = std::move(r); }};
  dispatch_command(call, CommandContext{fixture().state, fixture().handle});
  return answer;
}

std::string utf8_text(const Answer& answer) { return answer.dump(/*ascii=*/false); }

void BM_StartupAnswerUtf8(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    auto answer = call_startup();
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
BENCHMARK(BM_StartupAnswerUtf8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartupAnswerAsciiEnvelope(benchmark::State& state) {
  for (auto _ : state) {
    auto answer = call_startup();
    if (!answer) {
      state.SkipWithError(answer.error().text.c_str());
      break;
    }
    std::string text = "{\"ok\":" + answer->dump(/*ascii=*/true) + "}";  // as the shell wraps it
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_StartupAnswerAsciiEnvelope)->Unit(benchmark::kMillisecond)->UseRealTime();

// One python3 run that loads the payload once and times json.dumps of it;
// each repetition reports that run's mean as manual time.
void python_dumps(benchmark::State& state, bool ascii) {
  Fixture& f = fixture();
  if (!std::filesystem::exists(f.payload_file)) std::ofstream(f.payload_file) << utf8_text(call_startup().value());
  std::string command = std::string("python3 -c 'import json, time\n") + "p = json.load(open(\"" +
                        f.payload_file + "\", encoding=\"utf-8\"))\n" + "n = 30\n" +
                        "t = time.perf_counter()\n" + "for _ in range(n): json.dumps(p, separators=(\",\", \":\"), " +
                        "ensure_ascii=" + (ascii ? "True" : "False") + ")\n" +
                        "print((time.perf_counter() - t) / n)'";
  bench::time_self_timed_command(state, command);
}

void BM_PythonDumpsUtf8(benchmark::State& state) { python_dumps(state, false); }
BENCHMARK(BM_PythonDumpsUtf8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_PythonDumpsAscii(benchmark::State& state) { python_dumps(state, true); }
BENCHMARK(BM_PythonDumpsAscii)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return zarnix::bench::run_with_ratios(
      argc, argv,
      {{"startup_answer_utf8/python_json_dumps", "BM_StartupAnswerUtf8", "BM_PythonDumpsUtf8"},
       {"startup_answer_ascii/python_json_dumps_ascii", "BM_StartupAnswerAsciiEnvelope", "BM_PythonDumpsAscii"}});
}
