// A whole application state for download tests: a real store on a scratch
// library.db, the local HTTPS fake server behind every host, events recorded
// from the shell handle, and helpers to wait for a transfer's end.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "download/manager.h"
#include "release/release.h"
#include "support/fake_server.h"
#include "support/must.h"
#include "support/recording_desktop.h"
#include "support/recording_handle.h"
#include "support/store_fixture.h"
#include "util/hash.h"

namespace zarnix::testing {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

constexpr const char* kRepo = "Acme/app";
constexpr const char* kWeb = "github.com";

inline std::string release_url(const std::string& name) {
  return "https://github.com/Acme/app/releases/download/v1/" + name;
}
inline std::string path_of(const std::string& name) { return "/Acme/app/releases/download/v1/" + name; }

inline std::string sha256_digest(const std::string& body) { return "sha256:" + hash::sha256_hex(body); }

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto state = build_app_state(dir_.db(), downloads_root(), handle_,
                                 AppServices{server_.settings(), desktop_});
    ASSERT_TRUE(state) << state.error().text;
    app_ = *state;
    state_.emplace(download_context(app_));
    auto store = lock_state(state_->store);
    ASSERT_TRUE(store);
    (*store)->catalog.apps = {nlohmann::json::parse(R"({"fullName":"Acme/app"})"),
                              nlohmann::json::parse(R"({"fullName":"Acme/other"})"),
                              nlohmann::json::parse(R"({"fullName":"Acme/third"})")};
  }

  void TearDown() override {
    // No worker may outlive the test that started it.
    for (auto id : started_) download::cancel_download(manager(), id);
    for (auto id : started_) handle_->wait_for_end(id);
  }

  std::filesystem::path downloads_root() const { return dir_.path() / "Downloads" / "Zarnix"; }
  download::DownloadManager& manager() { return state_->manager; }

  // A fresh release answer for `repo` holding these files.
  void confirm(std::vector<release::Asset> assets, const std::string& repo = kRepo) {
    auto cache = must(lock_state(state_->release_cache));
    release::ReleaseInfo info;
    info.tag = "v1";
    info.assets = std::move(assets);
    info.status = "safe";
    cache->entries[repo] = {cache->clock(), std::move(info)};
  }

  // A release file served by the fake server with this body.
  release::Asset serve(const std::string& name, const std::string& body,
                       std::optional<std::string> digest = std::nullopt) {
    server_.route("GET", kWeb, path_of(name), test::Reply::ok(body, "application/octet-stream"));
    return release::Asset{name, body.size(), std::move(digest), release_url(name)};
  }

  Result<store::Transfer> start(const std::string& name,
                                download::Source source = download::Source::Github,
                                const std::string& repo = kRepo) {
    auto t = download::start_download(*state_, repo, name, source);
    if (t) started_.insert(t->id);
    return t;
  }

  // Downloads one confirmed file and answers its final event.
  ordered_json run(const release::Asset& asset, download::Source source = download::Source::Github) {
    confirm({asset});
    auto t = start(asset.name, source);
    EXPECT_TRUE(t) << (t ? "" : t.error().text);
    if (!t) return {};
    return handle_->wait_for_end(t->id);
  }

  std::vector<store::Transfer> rows() {
    auto store = must(lock_state(state_->store));
    return store::list_transfers(*store).value();
  }
  store::Transfer row(std::int64_t id) {
    for (auto& r : rows())
      if (r.id == id) return r;
    ADD_FAILURE() << "no row " << id;
    return {};
  }

  // Names in the downloads folder (the temporary files included).
  std::set<std::string> files() const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(downloads_root(), ec))
      names.insert(e.path().filename().string());
    return names;
  }

  ScratchDir dir_;
  test::FakeServer server_;
  std::shared_ptr<RecordingHandle> handle_ = std::make_shared<RecordingHandle>();
  std::shared_ptr<RecordingDesktop> desktop_ = std::make_shared<RecordingDesktop>();
  AppStatePtr app_;
  std::optional<download::Context> state_;  // what the download code is given of app_
  std::set<std::int64_t> started_;
};

}  // namespace zarnix::testing
