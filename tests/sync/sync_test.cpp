/*
 * Exercises the catalogue sync against a fake server standing in for the raw file host, with a
 * real store in a scratch folder. The fixture opens the store from small catalogue copies; a test
 * then serves a reply, runs the sync and compares the outcome with both the catalogue in memory
 * and the cached row in the database. Together the tests fix the order of effects: a reply is
 * checked, then cached, then put in force, and only then does the hook run. The last test goes
 * through command dispatch instead and looks at the JSON that is answered.
 */
#include "sync/sync.h"

#include <gtest/gtest.h>

#include <future>

#include "app/app_state.h"
#include "app/commands.h"
#include "net/api.h"
#include "support/deep_json.h"
#include "support/fake_server.h"
#include "support/must.h"
#include "support/recording_desktop.h"
#include "support/store_fixture.h"

namespace zarnix::sync {
namespace {

using catalog::Kept;

using test::FakeServer;
using test::Reply;
using zarnix::testing::CatalogFixture;
using zarnix::testing::ScratchDir;

// The host name under which the fake server files its routes and request counts.
constexpr const char* kRaw = "raw.githubusercontent.com";

// The fixture's built-in copy with another time and only its first entry,
// keeping the publisher's layout otherwise (trailing blank lines included).
std::string remote_copy(const CatalogFixture& fixture, const std::string& generated_at) {
  SortedJson doc = SortedJson::parse(fixture.builtin);
  doc["generatedAt"] = generated_at;
  doc["apps"] = SortedJson::array({doc["apps"][0]});
  // The extra line ends would vanish if the text were parsed and written again, so comparing the
  // cached row with this string shows that the fetched bytes themselves were kept.
  return doc.dump(1) + "\r\n\r\n";
}

// The members are built in the order they are declared: settings_ is taken from server_, and api_
// is made from settings_. Moving one of them above its source would read an object that does not
// exist yet.
class SyncCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = store::Database::open(dir_.db());
    ASSERT_TRUE(db);
    auto opened = store::open_store(std::move(*db), fixture_.sources());
    ASSERT_TRUE(opened) << opened.error().text;
    // store_ starts out default-made and receives the opened store here. must() throws if the lock
    // is refused, which ends the set-up.
    auto guard = must(lock_state(store_));
    *guard = std::move(*opened);
  }

  void serve(Reply reply) { server_.route("GET", kRaw, std::string(kCatalogPath), std::move(reply)); }

  Result<Kept> sync(const WhileStoreHeld& hook = {}) {
    return sync_catalog(api_, settings_.hosts, store_, hook);
  }

  // The catalogue in force and cache row 1.
  std::pair<std::string, std::optional<std::string>> state() {
    // Both values are read under one lock, so they describe the same moment.
    auto guard = must(lock_state(store_));
    return {guard->catalog.generated_at, store::read_catalog_row(guard->connection)};
  }

  ScratchDir dir_;
  CatalogFixture fixture_;
  FakeServer server_;
  Settings settings_ = server_.settings();
  net::Client api_ = net::api_client(settings_).value();
  Shared<store::Store> store_;
};

TEST_F(SyncCatalogTest, NewerCatalogueIsStoredAsFetchedAndPutInForce) {
  std::string text = remote_copy(fixture_, "2027-01-02T03:04:05.678Z");
  serve(Reply::ok(text));
  int hook_calls = 0;
  // The hook only counts its calls; the check below expects exactly one for a successful sync.
  auto synced = sync([&]() -> Result<void> {
    ++hook_calls;
    return {};
  });
  ASSERT_TRUE(synced) << synced.error().text;
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(synced->generated_at, "2027-01-02T03:04:05.678Z");
  // The remote's one entry, then the two overlay entries.
  EXPECT_EQ(synced->apps.full_names(),
            (std::vector<std::string>{"Acme/alpha", "Tally/timekeeper", "Pixel-Lab/painter"}));
  EXPECT_EQ(state(), std::make_pair(std::string("2027-01-02T03:04:05.678Z"),
                                    std::optional<std::string>(text)));
  ASSERT_EQ(server_.count("GET", kRaw, kCatalogPath), 1u);

  // The next start chooses the stored copy.
  {
    // The connection is replaced by an empty one to close the file, and the block ends the lock.
    auto guard = must(lock_state(store_));
    guard->connection = store::Database();  // close before reopening
  }
  auto db = store::Database::open(dir_.db());
  ASSERT_TRUE(db);
  auto reopened = store::open_store(std::move(*db), fixture_.sources());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->catalog.generated_at, "2027-01-02T03:04:05.678Z");
  // One entry from the stored copy and two from the overlay; the built-in copy alone would bring
  // its other entries too.
  EXPECT_EQ(reopened->catalog.apps.size(), 3u);
}

// The cases share one store, so each also starts from what the earlier ones left behind. After
// each, the built-in time must still be in force, the cache row absent and the hook not called.
TEST_F(SyncCatalogTest, FailuresLeaveTheStoreAsItWas) {
  const std::string builtin_time = "2026-12-17T10:08:36.998Z";
  SortedJson no_windows = SortedJson::parse(fixture_.builtin);
  no_windows["generatedAt"] = "2027-01-01T00:00:00.000Z";
  // With the windows download gone from each entry, the text is valid JSON with a newer time but
  // has no entry left to use.
  for (auto& e : no_windows["apps"]) e["downloads"].erase("windows");
  struct Case {
    const char* what;
    Reply reply;
    const char* text;
  } cases[] = {
      {"not found", Reply::status_only(404), "未找到公开的正式版本"},
      {"rate limited", Reply::status_only(429), "接口访问受限，请稍后重试"},
      {"server error", Reply::status_only(500), "服务暂不可用（HTTP 500）"},
      {"unreadable", Reply::ok(R"({"generatedAt":"2027-01-01T00:00:00.000Z","apps":[]} [])"),
       "目录格式无效"},
      {"no valid entry", Reply::ok(no_windows.dump()), "未找到适用于当前系统的有效目录"},
      {"an entry's key nested far too deep", Reply::ok([&] {
         // Cuts the text at the opening brace of the first entry after "apps", so the deep member
         // goes into that entry and not into the outer object.
         std::string text = remote_copy(fixture_, "2027-01-01T00:00:00.000Z");
         std::size_t entry = text.find('{', text.find("\"apps\""));
         return text.substr(0, entry) + zarnix::testing::with_deep_member(text.substr(entry));
       }()),
       "目录格式无效"},
      {"older", Reply::ok(remote_copy(fixture_, "2026-12-17T10:08:36.997Z")),
       "远端目录时间较早，已保留本地版本"},
  };
  for (auto& c : cases) {
    // A new server for each case keeps one case's route from answering another.
    FakeServer server;
    server.route("GET", kRaw, std::string(kCatalogPath), c.reply);
    Settings settings = server.settings();
    auto api = net::api_client(settings).value();
    bool hook_ran = false;
    auto synced = sync_catalog(api, settings.hosts, store_, [&]() -> Result<void> {
      hook_ran = true;
      return {};
    });
    ASSERT_FALSE(synced) << c.what;
    EXPECT_EQ(synced.error().text, c.text) << c.what;
    EXPECT_FALSE(hook_ran) << c.what;
    // The "older" case is a single millisecond behind, .997 against .998, so it marks the exact
    // edge of what is refused.
    EXPECT_EQ(state(), std::make_pair(builtin_time, std::optional<std::string>())) << c.what;
  }
}

TEST_F(SyncCatalogTest, EquallyOldCatalogueIsAcceptedAndRewritten) {
  // The same time as the built-in copy, to the millisecond: only an earlier time is refused.
  std::string first = remote_copy(fixture_, "2026-12-17T10:08:36.998Z");
  serve(Reply::ok(first));
  ASSERT_TRUE(sync());
  EXPECT_EQ(state().second, first);
  // Same time, other layout: stored again as fetched.
  FakeServer again;
  // The same content without indentation or trailing lines. It differs from `first` as text alone,
  // so finding it in the cache proves that the row was written again.
  std::string second = SortedJson::parse(first).dump();
  again.route("GET", kRaw, std::string(kCatalogPath), Reply::ok(second));
  Settings settings = again.settings();
  ASSERT_TRUE(sync_catalog(net::api_client(settings).value(), settings.hosts, store_, {}));
  EXPECT_EQ(state().second, second);
}

TEST_F(SyncCatalogTest, FailedCacheWriteKeepsTheCatalogue) {
  {
    // The trigger makes inserts into the cache fail with the text expected below. The block
    // releases the store before the sync needs it.
    auto guard = must(lock_state(store_));
    ASSERT_TRUE(guard->connection.execute_batch(
        "CREATE TRIGGER full BEFORE INSERT ON cache BEGIN SELECT RAISE(ABORT, 'database or disk "
        "is full'); END;"));
  }
  serve(Reply::ok(remote_copy(fixture_, "2027-01-01T00:00:00.000Z")));
  auto synced = sync();
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().text, "database or disk is full");
  // The old time shows that the cache is written before the catalogue in memory is replaced.
  EXPECT_EQ(state().first, "2026-12-17T10:08:36.998Z");
}

TEST_F(SyncCatalogTest, HookFailureIsAnsweredWithTheNewCatalogueInForce) {
  serve(Reply::ok(remote_copy(fixture_, "2027-01-01T00:00:00.000Z")));
  // Unlike a failed cache write, a failing hook undoes nothing: its error is answered, yet the new
  // catalogue stays in force.
  auto synced = sync([]() -> Result<void> { return fail("数据暂时不可用"); });
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().text, "数据暂时不可用");
  EXPECT_EQ(state().first, "2027-01-01T00:00:00.000Z");
}

TEST_F(SyncCatalogTest, PoisonedStoreIsRefusedAfterTheFetch) {
  serve(Reply::ok(remote_copy(fixture_, "2027-01-01T00:00:00.000Z")));
  // Leaving by an exception while the guard is held is what poisons the store; the exception
  // itself is of no interest and is dropped.
  try {
    auto guard = lock_state(store_);
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  // The served reply is valid and newer, so the refusal can only come from the store.
  auto synced = sync();
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().text, "数据暂时不可用");
}

TEST(SyncCatalogCommandTest, AnswersTheCatalogueGeneratedAtFirst) {
  ScratchDir dir;
  FakeServer server;
  CatalogFixture fixture;
  // This state is not built from the fixture's catalogue, so the far-off year keeps the reply from
  // being refused as older than the one it starts with.
  server.route("GET", kRaw, std::string(kCatalogPath),
               Reply::ok(remote_copy(fixture, "2099-01-01T00:00:00.000Z")));
  auto state = build_app_state(dir.db(), dir.path() / "Downloads", nullptr,
                               AppServices{server.settings(),
                                           std::make_shared<zarnix::testing::RecordingDesktop>()});
  ASSERT_TRUE(state) << state.error().text;

  // The callback may run on another thread, so the test waits on the future. The callback refers
  // to this promise, which must therefore outlive the call.
  std::promise<Result<Answer>> answered;
  CommandCall call{"sync_catalog", zarnix::OrderedJson::object(),
                   [&](Result<Answer> r) { answered.set_value(std::move(r)); }};
  ASSERT_TRUE(dispatch_command(call, CommandContext{*state, nullptr}));
  auto written = answered.get_future().get();
  ASSERT_TRUE(written) << written.error().text;
  // The text handed over is the catalogue now in force, in both forms the
  // shells write.
  {
    auto store = lock_state((*state)->store);
    ASSERT_TRUE(store);
    // The expected text is built from the store's catalogue rather than written out, so this holds
    // only while that same catalogue is in force; the lock ensures it.
    EXPECT_EQ(written->dump(false), to_json_text((*store)->catalog));
    EXPECT_EQ(written->dump(true), json::escape_non_ascii(to_json_text((*store)->catalog)));
  }
  // The commands' own (ordered) JSON type, not the catalogue's.
  std::optional<zarnix::OrderedJson> answer = zarnix::OrderedJson(*written);
  ASSERT_TRUE(answer->is_object());
  // An ordered type is needed here, since a sorting one would list "apps" before "generatedAt" and
  // hide the order of the text.
  EXPECT_EQ(answer->begin().key(), "generatedAt");
  EXPECT_EQ((*answer)["generatedAt"], "2099-01-01T00:00:00.000Z");
  const auto& first = (*answer)["apps"][0];
  EXPECT_EQ(first["fullName"], "Acme/alpha");
  std::string previous;
  for (auto it = first.begin(); it != first.end(); ++it) {
    // Within an entry the keys must rise strictly, in contrast to the top level, where
    // "generatedAt" comes before "apps".
    EXPECT_LT(previous, it.key());
    previous = it.key();
  }
}

}  // namespace
}  // namespace zarnix::sync
