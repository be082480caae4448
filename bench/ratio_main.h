// A main for Google Benchmark programs that compare the project with a peer:
// every benchmark runs in at least 5 repetitions, the console shows each run
// as usual, and the end gives the min and median of each benchmark's
// repetitions and one line per comparison, `ratio <what> <project/peer>`,
// from the medians.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zarnix::bench {

struct Comparison {
  std::string what;
  std::string project;  // benchmark names, as given to BENCHMARK
  std::string peer;
};

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      // Seconds per iteration, whatever the benchmark's display unit.
      double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      times_[std::string(run.run_name.function_name)].push_back(seconds);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  const std::vector<double>* times(const std::string& name) const {
    auto found = times_.find(name);
    return found == times_.end() ? nullptr : &found->second;
  }
  const std::map<std::string, std::vector<double>>& all() const { return times_; }

 private:
  std::map<std::string, std::vector<double>> times_;
};

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// For a peer that times itself: runs `command` once per iteration and takes
// the seconds it prints as the iteration's time.
inline void time_self_timed_command(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    FILE* out = popen(command.c_str(), "r");
    double seconds = 0;
    if (!out || std::fscanf(out, "%lf", &seconds) != 1) state.SkipWithError("the peer failed");
    if (out) pclose(out);
    state.SetIterationTime(seconds);
  }
}

inline int run_with_ratios(int argc, char** argv, const std::vector<Comparison>& comparisons) {
  std::vector<char*> args(argv, argv + argc);
  bool repetitions_given = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with("--benchmark_repetitions")) repetitions_given = true;
  static char repetitions[] = "--benchmark_repetitions=5";
  if (!repetitions_given) args.insert(args.begin() + 1, repetitions);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n");
  for (const auto& [name, times] : reporter.all()) {
    auto least = *std::min_element(times.begin(), times.end());
    std::printf("%-40s %zu rounds: min %.3f ms, median %.3f ms\n", name.c_str(), times.size(), least * 1e3,
                median(times) * 1e3);
  }
  for (const auto& c : comparisons) {
    const auto* project = reporter.times(c.project);
    const auto* peer = reporter.times(c.peer);
    if (!project || !peer || project->empty() || peer->empty()) continue;  // filtered out
    std::printf("ratio %s %.2f\n", c.what.c_str(), median(*project) / median(*peer));
  }
  return 0;
}

}  // namespace zarnix::bench
