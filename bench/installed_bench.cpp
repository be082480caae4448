// `installed` at two catalogue sizes: the desktop entries of a scratch folder
// (200 of them, some naming catalogue apps as programs register themselves)
// read and matched against the catalogue in force, the built-in one
// (399 apps) and a generated one of 4,000 apps (4,150 with the overlay). There
// is no peer: the ratio is to the small size, for work that grows by the
// apps only.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "install/installed.h"
#include "large_catalog.h"
#include "ratio_main.h"

namespace {

using namespace zarnix;
namespace fs = std::filesystem;

constexpr int kEntries = 200;

struct Folder {
  fs::path dir = fs::temp_directory_path() / ("zarnix-installed-bench-" + std::to_string(::getpid()));
  std::size_t matching = 0;

  explicit Folder(const std::vector<std::string>& repos) {
    fs::create_directories(dir);
    static const char* kOthers[] = {"Text Editor", "Files", "Terminal", "Disk Usage Analyzer",
                                    "LibreOffice Calc", "系统监视器", "Image Viewer", "Calculator",
                                    "Document Scanner", "Übersicht Café", "Settings", "Fonts"};
    const char* kForms[] = {"%s", "%s 2.4.1", "%s (x64)", "%s Version v1.0", "%s x64"};
    for (int i = 0; i < kEntries; ++i) {
      std::string name;
      if (i % 5 == 0) {  // one in five is a catalogue app, spread over the catalogue
        const std::string& repo = repos[(i * 7) % repos.size()];
        name = repo.substr(repo.find('/') + 1);
        ++matching;
      } else {
        name = std::string(kOthers[i % std::size(kOthers)]) + " " + std::to_string(i);
      }
      char line[256];
      std::snprintf(line, sizeof line, kForms[i % std::size(kForms)], name.c_str());
      char file[32];
      std::snprintf(file, sizeof file, "app%03d.desktop", i);
      std::ofstream(dir / file) << "[Desktop Entry]\nType=Application\nName=" << line
                                << "\nX-AppImage-Version=1." << i << "\n";
    }
  }
  ~Folder() { fs::remove_all(dir); }
};

void installed(benchmark::State& state, int generated_apps) {
  std::vector<std::string> repos = bench::catalogue_in_force(generated_apps).apps.full_names();
  Folder folder(repos);
  std::size_t found = 0;
  for (auto _ : state) {
    auto entries = platform::list_installed_programs({folder.dir});
    auto matched = install::match_installed(repos, entries);
    found = matched.size();
    benchmark::DoNotOptimize(matched);
  }
  if (found == 0) state.SkipWithError("no app recognised");
  state.counters["apps"] = static_cast<double>(repos.size());
  state.counters["entries"] = kEntries;
  state.counters["found"] = static_cast<double>(found);
}

void BM_Installed399Apps(benchmark::State& state) { installed(state, 0); }
BENCHMARK(BM_Installed399Apps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Installed4150Apps(benchmark::State& state) { installed(state, 4000); }
BENCHMARK(BM_Installed4150Apps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return zarnix::bench::run_with_ratios(
      argc, argv, {{"installed_4150_apps/installed_399_apps", "BM_Installed4150Apps", "BM_Installed399Apps"}});
}
