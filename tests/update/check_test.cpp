#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "fixtures.h"
#include "support/must.h"
#include "support/store_fixture.h"
#include "update/update.h"
#include "util/json.h"

namespace zarnix::update {
namespace {

using namespace std::chrono_literals;
using testing::offer;

TEST(ManifestTest, ReadsObjectsAndSevenElementArraysStrictly) {
  Manifest m = offer();
  auto object = json::parse_strict(testing::manifest_text(m));
  ASSERT_TRUE(object);
  EXPECT_EQ(read_manifest(*object), m);
  auto array = json::parse_strict(
      R"(["0.3.0","windows-x64","Zarnix-0.3.0-windows-x64-Setup.exe",4096,")" +
      std::string(testing::kSha256) + R"(","2026-05-01T08:00:00Z","• 修复 日志"])");
  ASSERT_TRUE(array);
  EXPECT_EQ(read_manifest(*array), m);

  auto with = [&](const char* key, nlohmann::json value) {
    nlohmann::json j = nlohmann::json::parse(testing::manifest_text(m));
    if (value.is_discarded())
      j.erase(key);
    else
      j[key] = value;
    return j;
  };
  nlohmann::json gone(nlohmann::json::value_t::discarded);
  struct Case {
    const char* what;
    nlohmann::json value;
  } refused[] = {
      {"extra key", with("extra", "x")},
      {"missing notes", with("notes", gone)},
      {"size negative", with("size", -1)},
      {"size fraction", with("size", 4096.0)},
      {"size text", with("size", "4096")},
      {"version number", with("version", 3)},
      {"notes null", with("notes", nullptr)},
      {"six elements", nlohmann::json::array({"0.3.0", "windows-x64", "f", 4096, "s", "p"})},
      {"eight elements", nlohmann::json::array({"0.3.0", "windows-x64", "f", 4096, "s", "p", "n", "x"})},
      {"a string", "0.3.0"},
  };
  for (const auto& c : refused) EXPECT_FALSE(read_manifest(c.value)) << c.what;
  // A key given twice never reaches the reader: the document is refused.
  EXPECT_FALSE(json::parse_strict(R"({"version":"0.3.0","version":"0.3.1"})"));
}

TEST(ManifestTest, ValidationRules) {
  auto change = [](auto edit) {
    Manifest m = offer();
    edit(m);
    return m;
  };
  struct Case {
    const char* what;
    Manifest manifest;
    bool valid;
  } cases[] = {
      {"the offer", offer(), true},
      {"size 1024", offer("0.3.0", 1024), true},
      {"size 256 MiB", offer("0.3.0", 268'435'456), true},
      {"size 1023", offer("0.3.0", 1023), false},
      {"size 256 MiB + 1", offer("0.3.0", 268'435'457), false},
      {"pre-release", change([](Manifest& m) {
         m.version = "0.3.0-beta.1";
         m.file = "Zarnix-0.3.0-beta.1-windows-x64-Setup.exe";
       }), false},
      {"build part", change([](Manifest& m) {
         m.version = "0.3.0+7";
         m.file = "Zarnix-0.3.0+7-windows-x64-Setup.exe";
       }), false},
      {"leading zero", change([](Manifest& m) {
         m.version = "0.03.0";
         m.file = "Zarnix-0.03.0-windows-x64-Setup.exe";
       }), false},
      {"other target", change([](Manifest& m) {
         m.target = "macos-x64";
         m.file = "Zarnix-0.3.0-macos-x64.dmg";
       }), false},
      {"file of another version", change([](Manifest& m) { m.file = "Zarnix-0.3.1-windows-x64-Setup.exe"; }), false},
      {"sha256 upper case", change([](Manifest& m) { m.sha256[5] = 'A'; }), false},
      {"sha256 63 digits", change([](Manifest& m) { m.sha256.pop_back(); }), false},
      {"sha256 with prefix", change([](Manifest& m) { m.sha256 = "sha256:" + m.sha256.substr(7); }), false},
      {"date only", change([](Manifest& m) { m.published_at = "2026-05-01"; }), false},
      {"notes 8192 bytes", change([](Manifest& m) { m.notes = std::string(8192, 'n'); }), true},
      {"notes 8193 bytes", change([](Manifest& m) { m.notes = std::string(8193, 'n'); }), false},
  };
  for (const auto& c : cases) {
    auto got = validate_manifest(c.manifest, "windows-x64");
    EXPECT_EQ(got.has_value(), c.valid) << c.what;
    if (!got) {
      EXPECT_EQ(got.error().text, kManifestInvalid) << c.what;
    }
  }
  // The other targets of the naming scheme validate against themselves.
  Manifest mac = change([](Manifest& m) {
    m.target = "macos-arm64";
    m.file = "Zarnix-0.3.0-macos-arm64.dmg";
  });
  EXPECT_TRUE(validate_manifest(mac, "macos-arm64"));
  EXPECT_FALSE(installer_asset_for_target("0.3.0", "linux-x64"));
}

TEST(CompareVersionsTest, OnlyAHigherVersionIsAvailable) {
  struct Case {
    const char* offered;
    bool available;
  } cases[] = {{"0.2.5", false}, {"0.2.4", false}, {"0.2.10", true}, {"0.3.0", true},
               {"1.0.0", true},  {"0.1.99", false}};
  for (const auto& c : cases) {
    auto got = compare_versions(offer(c.offered), kRunningVersion, UpdateSource::modelscope);
    ASSERT_TRUE(got) << c.offered;
    EXPECT_EQ(got->available, c.available) << c.offered;
    EXPECT_EQ(got->source, UpdateSource::modelscope);
    EXPECT_EQ(got->release, offer(c.offered));
  }
  auto bad = compare_versions(offer("v0.3.0"), kRunningVersion, UpdateSource::github);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, kManifestInvalid);
}

TEST(UpdateCheckJsonTest, KeysInOrder) {
  UpdateCheck check{UpdateSource::modelscope, true, offer()};
  EXPECT_EQ(to_json(check).dump(),
            R"({"source":"modelscope","available":true,"release":{"version":"0.3.0",)"
            R"("target":"windows-x64","file":"Zarnix-0.3.0-windows-x64-Setup.exe","size":4096,)"
            R"("sha256":")" + std::string(testing::kSha256) +
                R"(","publishedAt":"2026-05-01T08:00:00Z","notes":"• 修复 日志"}})");
}

class RunUpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = store::Database::open(dir_.db());
    ASSERT_TRUE(db);
    auto opened = store::open_store(std::move(*db), fixture_.sources());
    ASSERT_TRUE(opened) << opened.error().text;
    auto held = lock_state(store_);
    ASSERT_TRUE(held);
    **held = std::move(*opened);
  }

  std::optional<Manifest> pending() {
    auto held = must(lock_state(store_));
    return held->pending_update;
  }
  void set_pending(std::optional<Manifest> m) { must(lock_state(store_))->pending_update = std::move(m); }

  static std::function<Result<Manifest>()> answer(Result<Manifest> r) {
    return [r] { return r; };
  }
  static std::function<Result<Manifest>()> unreachable() {
    return [] () -> Result<Manifest> {
      ADD_FAILURE() << "this source must not be asked";
      return fail("x");
    };
  }
  Result<UpdateCheck> check(CheckRoutes routes) {
    return run_update_check(guard_, store_, std::move(routes));
  }

  zarnix::testing::ScratchDir dir_;
  zarnix::testing::CatalogFixture fixture_;
  Shared<store::Store> store_;
  runtime::AsyncLock guard_;
};

TEST_F(RunUpdateCheckTest, GithubAnswersAndThePendingUpdateFollows) {
  auto newer = check({answer(offer("0.3.0")), unreachable()});
  ASSERT_TRUE(newer) << newer.error().text;
  EXPECT_EQ(newer->source, UpdateSource::github);
  EXPECT_TRUE(newer->available);
  EXPECT_EQ(pending(), offer("0.3.0"));

  auto same = check({answer(offer("0.2.5")), unreachable()});
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->available);
  EXPECT_EQ(same->release, offer("0.2.5"));
  EXPECT_EQ(pending(), std::nullopt);
  EXPECT_TRUE(guard_.try_lock()) << "the permit is back";
}

TEST_F(RunUpdateCheckTest, AnyGithubFailureGoesToTheMirror) {
  auto got = check({answer(fail("GitHub says no")), answer(offer("0.2.10"))});
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(got->source, UpdateSource::modelscope);
  EXPECT_TRUE(got->available);
  EXPECT_EQ(pending(), offer("0.2.10"));
}

TEST_F(RunUpdateCheckTest, MirrorFailuresLeaveThePendingUpdate) {
  set_pending(offer("0.3.0"));
  auto message = check({answer(fail("x")), answer(fail(kManifestInvalid))});
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error().text, std::string("GitHub 暂不可用，") + kManifestInvalid);

  auto bad_version = check({answer(fail("x")), answer(offer("0.3"))});
  ASSERT_FALSE(bad_version);
  EXPECT_EQ(bad_version.error().text, std::string("GitHub 暂不可用，") + kManifestInvalid);

  auto thrown = check({answer(fail("x")), []() -> Result<Manifest> {
                         throw std::runtime_error("the task died");
                       }});
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().text, mirror::kRepositoryUnreadable);
  EXPECT_EQ(pending(), offer("0.3.0"));
}

TEST_F(RunUpdateCheckTest, InstallingRefusesAndKeepsThePendingUpdate) {
  set_pending(offer("0.3.0"));
  must(lock_state(store_))->installing = true;
  auto got = check({answer(offer("0.2.5")), unreachable()});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, store::kInstalling);
  EXPECT_EQ(pending(), offer("0.3.0"));
}

TEST_F(RunUpdateCheckTest, GuardRefusesWhileAMirrorFetchOutlivesTheWait) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> mirror_started{false};
  CheckRoutes slow{answer(fail("x")),
                   [&, released]() -> Result<Manifest> {
                     mirror_started = true;
                     released.wait();
                     return offer("0.3.0");
                   },
                   20ms};
  auto timed_out = check(slow);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().text, kCheckTimedOut);
  EXPECT_TRUE(mirror_started);

  // The background fetch still holds the permit.
  for (int i = 0; i < 2; ++i) {
    auto busy = check({unreachable(), unreachable()});
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().text, kCheckBusy);
  }
  EXPECT_EQ(pending(), std::nullopt) << "the late answer is discarded";

  release.set_value();
  std::optional<runtime::LockGuard> free;
  for (int i = 0; i < 10'000 && !free; ++i) {
    free = guard_.try_lock();
    if (!free) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(free) << "the permit comes back when the fetch ends";
  free.reset();
  EXPECT_TRUE(check({answer(offer("0.3.0")), unreachable()}));
  EXPECT_EQ(pending(), offer("0.3.0"));
}

TEST_F(RunUpdateCheckTest, SecondCheckDuringAGithubLookupIsRefused) {
  std::optional<Result<UpdateCheck>> inner;
  auto got = check({[&]() -> Result<Manifest> {
                      inner = check({unreachable(), unreachable()});
                      return offer("0.2.5");
                    },
                    unreachable()});
  ASSERT_TRUE(got);
  ASSERT_TRUE(inner && !*inner);
  EXPECT_EQ(inner->error().text, kCheckBusy);
}

}  // namespace
}  // namespace zarnix::update
