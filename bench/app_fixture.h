// An application state over a scratch folder for benches that call commands
// through the real dispatcher: library.db there, no window, events dropped.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/commands.h"
#include "sync/sync.h"

namespace zarnix::bench {

class QuietHandle : public AppHandle {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  std::shared_ptr<AppWindow> window(std::string_view) override { return nullptr; }
  void exit(int) override {}
};

class ScratchApp {
 public:
  explicit ScratchApp(std::shared_ptr<platform::Desktop> desktop = nullptr) {
    static std::atomic<int> count{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("zarnix-bench-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
    std::filesystem::create_directories(dir_);
    auto built = build_app_state(dir_ / "library.db", dir_ / "Downloads", handle_,
                                 AppServices{Settings{}, std::move(desktop)});
    if (!built) {
      std::fprintf(stderr, "state: %s\n", built.error().text.c_str());
      std::exit(1);
    }
    state_ = *built;
  }
  ~ScratchApp() {
    state_.reset();
    std::filesystem::remove_all(dir_);
  }
  ScratchApp(const ScratchApp&) = delete;
  ScratchApp& operator=(const ScratchApp&) = delete;

  AppState& state() { return *state_; }
  const std::filesystem::path& dir() const { return dir_; }

  // Puts a fetched catalogue text in force, as a synchronisation does.
  void synchronise(const std::string& text) {
    auto store = lock_state(state_->store).value();
    if (auto saved = sync::save_catalog(*store, text); !saved) {
      std::fprintf(stderr, "catalogue: %s\n", saved.error().text.c_str());
      std::exit(1);
    }
  }

  // A synchronous command's answer (an asynchronous one is waited for by the
  // caller's own means).
  Result<Answer> call(const std::string& name, OrderedJson args = OrderedJson::object()) {
    Result<Answer> answer = fail("no answer");
    CommandCall call{name, std::move(args), [&](Result<Answer> r) { answer = std::move(r); }};
    dispatch_command(call, CommandContext{state_, handle_});
    return answer;
  }

 private:
  std::filesystem::path dir_;
  std::shared_ptr<AppHandle> handle_ = std::make_shared<QuietHandle>();
  AppStatePtr state_;
};

}  // namespace zarnix::bench
