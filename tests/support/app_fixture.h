// A whole application state over a scratch folder, and a way to call commands
// through the real dispatcher, waiting for asynchronous answers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/app_state.h"
#include "app/commands.h"
#include "support/recording_desktop.h"
#include "support/recording_handle.h"

namespace zarnix::testing {

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zarnix-app-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    desktop_ = std::make_shared<RecordingDesktop>();
    auto state = build_app_state(dir_ / "library.db", dir_ / "Downloads", handle_,
                                 AppServices{settings(), desktop_});
    ASSERT_TRUE(state) << state.error().text;
    state_ = *state;
  }
  void TearDown() override {
    state_.reset();
    std::filesystem::remove_all(dir_);
  }

  // The settings the state is built with; tests of network commands override it.
  virtual Settings settings() { return Settings{}; }

  void set_catalog(std::vector<SortedJson> apps) {
    auto store = lock_state(state_->store);
    ASSERT_TRUE(store);
    (*store)->catalog.apps = std::move(apps);
  }

  // What the shell hands the dispatcher once the state is registered.
  CommandContext context() const {
    return CommandContext{state_, handle_, AppServices{state_->settings, desktop_}};
  }

  // Calls a command and waits for its answer, also one given on another thread.
  Result<OrderedJson> call(const std::string& name, const OrderedJson& args,
                    std::chrono::seconds limit = std::chrono::seconds(30)) {
    return call_in(context(), name, args, limit);
  }

  Result<OrderedJson> call_in(const CommandContext& context, const std::string& name, const OrderedJson& args,
                       std::chrono::seconds limit = std::chrono::seconds(30)) {
    struct Slot {
      std::mutex mutex;
      std::condition_variable cv;
      std::optional<Result<OrderedJson>> answer;
    };
    auto slot = std::make_shared<Slot>();
    CommandCall c{name, args, [slot](Result<OrderedJson> r) {
                    std::lock_guard lock(slot->mutex);
                    slot->answer = std::move(r);
                    slot->cv.notify_all();
                  }};
    if (!dispatch_command(c, context)) return fail(unknown_command_text(name));
    std::unique_lock lock(slot->mutex);
    if (!slot->cv.wait_for(lock, limit, [&] { return slot->answer.has_value(); }))
      return fail("no answer in time");
    return std::move(*slot->answer);
  }

  std::filesystem::path dir_;
  std::shared_ptr<RecordingDesktop> desktop_;
  std::shared_ptr<RecordingHandle> handle_ = std::make_shared<RecordingHandle>();
  AppStatePtr state_;
};

}  // namespace zarnix::testing
