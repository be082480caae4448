// An application handle that records every event the core emits, in order,
// and lets a test wait for the transfer events it expects.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "call/app_handle.h"

namespace zarnix::testing {

using nlohmann::ordered_json;

class RecordingHandle : public AppHandle {
 public:
  void emit(std::string_view event, const ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    cv_.notify_all();
  }
  std::shared_ptr<AppWindow> window(std::string_view) override { return nullptr; }
  void exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
  }
  std::vector<int> exit_codes() const {
    std::lock_guard lock(mutex_);
    return exit_codes_;
  }

  struct Event {
    std::string name;
    ordered_json payload;
  };

  std::vector<ordered_json> transfers(std::int64_t id) const {
    std::lock_guard lock(mutex_);
    std::vector<ordered_json> out;
    for (const auto& e : events_)
      if (e.name == "transfer" && e.payload["id"] == id) out.push_back(e.payload);
    return out;
  }

  // The first event of the transfer that satisfies `pred`; fails the test
  // after a generous guard time (no test relies on speed).
  ordered_json wait_for(std::int64_t id, const std::function<bool(const ordered_json&)>& pred) {
    std::unique_lock lock(mutex_);
    ordered_json found;
    bool ok = cv_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const auto& e : events_)
        if (e.name == "transfer" && e.payload["id"] == id && pred(e.payload)) {
          found = e.payload;
          return true;
        }
      return false;
    });
    EXPECT_TRUE(ok) << "no such event for transfer " << id;
    return found;
  }

  ordered_json wait_for_status(std::int64_t id, const std::string& status) {
    return wait_for(id, [&](const ordered_json& t) { return t["status"] == status; });
  }

  ordered_json wait_for_end(std::int64_t id) {
    return wait_for(id, [](const ordered_json& t) {
      return t["status"] == "complete" || t["status"] == "failed" || t["status"] == "cancelled";
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  std::vector<int> exit_codes_;
};

}  // namespace zarnix::testing
