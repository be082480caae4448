/*
 * Checks how star counts are stored, ordered, requested and refreshed. The first tests call the
 * record, header and name helpers directly with tables of inputs. The later ones run whole rounds
 * through a fixture that joins a scratch store, a fake GitHub and a clock the test sets by hand. A
 * round reads the cached record, decides whether it is due, searches in chunks of 45 names, folds
 * the answers into the entries and saves the result, so those tests compare the returned record,
 * the cached one and the requests the server saw.
 */
#include "charts/charts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "net/api.h"
#include "support/deep_json.h"
#include "support/fake_server.h"
#include "support/must.h"
#include "support/store_fixture.h"

namespace zarnix::charts {
namespace {

using nlohmann::json;
using test::FakeServer;
using test::RecordedRequest;
using test::Reply;
using zarnix::testing::CatalogFixture;
using zarnix::testing::ScratchDir;

constexpr const char* kApi = "api.github.com";
constexpr const char* kSearch = "/search/repositories";
constexpr const char* kPushed = "2026-11-30T08:00:00Z";

// Fields are added one by one in the given order, so a test can pass the same name twice and see
// which value is used.
net::Headers headers_of(std::initializer_list<std::pair<const char*, const char*>> fields) {
  net::Headers headers;
  for (const auto& [name, value] : fields) headers.add(name, value);
  return headers;
}

// ---- Records ----------------------------------------------------------------

TEST(ChartsRecord, ReadsOnlyCompleteRecords) {
  // Member order and unknown extra members don't matter, and the times may be negative. A missing
  // or repeated known member, negative or fractional stars, a time written 7.0, a wrong type,
  // trailing text or very deep nesting refuses the whole record. The checked value
  // 9223372036854775808 is one above the largest signed 64-bit integer.
  struct Case {
    std::string text;
    bool reads;
  } cases[] = {
      {R"({"entries":{"a/b":{"stars":5,"pushedAt":"x","at":7}},"checked":7,"next":72,"warning":""})", true},
      {R"({"warning":"w","next":0,"checked":0,"entries":{},"extra":[1]})", true},
      {R"({"entries":{"a/b":{"at":-3,"pushedAt":"","stars":0,"more":null}},"checked":-1,"next":0,"warning":""})", true},
      {R"({"entries":{},"checked":0,"next":0})", false},
      {R"({"entries":{},"checked":0,"checked":1,"next":0,"warning":""})", false},
      {R"({"entries":{"a/b":{"stars":5,"pushedAt":"x","at":7,"at":8}},"checked":0,"next":0,"warning":""})", false},
      {R"({"entries":{"a/b":{"stars":-5,"pushedAt":"x","at":7}},"checked":0,"next":0,"warning":""})", false},
      {R"({"entries":{"a/b":{"stars":5.5,"pushedAt":"x","at":7}},"checked":0,"next":0,"warning":""})", false},
      {R"({"entries":{"a/b":{"stars":5,"pushedAt":"x","at":7.0}},"checked":0,"next":0,"warning":""})", false},
      {R"({"entries":{"a/b":{"stars":"5","pushedAt":"x","at":7}},"checked":0,"next":0,"warning":""})", false},
      {R"({"entries":{"a/b":{"stars":5,"pushedAt":null,"at":7}},"checked":0,"next":0,"warning":""})", false},
      {R"({"entries":[],"checked":0,"next":0,"warning":""})", false},
      {R"({"entries":{},"checked":9223372036854775808,"next":0,"warning":""})", false},
      {R"({"entries":{},"checked":0,"next":0,"warning":null})", false},
      {R"([])", false},
      {R"({"entries":{},"checked":0,"next":0,"warning":""} x)", false},
      {zarnix::testing::with_deep_member(R"({"entries":{},"checked":0,"next":0,"warning":""})"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_charts(c.text).has_value(), c.reads) << c.text;
}

TEST(ChartsRecord, CacheRowHoldsCompactJson) {
  ScratchDir dir;
  auto db = store::Database::open(dir.db()).value();
  ASSERT_TRUE(db.execute_batch(store::kSchemaBatch));
  EXPECT_EQ(load_charts(db), Charts{}) << "no row";

  Charts charts{{{"owner/name", {12, kPushed, 1700}}}, 1700, 1765, "无法读取星标数据"};
  ASSERT_TRUE(save_charts(db, charts));
  EXPECT_EQ(load_charts(db), charts);
  std::string payload;
  // Reads the raw row, since the round trip above would also pass if save and load agreed on some
  // other format. Member order and unescaped Chinese text are part of what is expected.
  ASSERT_TRUE(db.query("SELECT payload FROM cache WHERE id=2", {}, [&](const store::Row& row) -> Result<void> {
    payload = row.text(0).value();
    return {};
  }));
  EXPECT_EQ(payload,
            R"({"entries":{"owner/name":{"stars":12,"pushedAt":"2026-11-30T08:00:00Z","at":1700}},)"
            R"("checked":1700,"next":1765,"warning":"无法读取星标数据"})");

  // This payload is valid JSON but lacks three members; loading gives an empty record, not a
  // partly filled one and not an error.
  ASSERT_TRUE(db.execute("UPDATE cache SET payload='{\"entries\":{}}' WHERE id=2", {}));
  EXPECT_EQ(load_charts(db), Charts{}) << "a row that does not read";
}

// ---- Headers ----------------------------------------------------------------

TEST(ChartsHeaders, HeaderIntegerIsStrict) {
  struct Case {
    const char* value;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"30", 30},
      {"+30", 30},
      {"-5", -5},
      {"0007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"30s", std::nullopt},
      {"3 0", std::nullopt},
      {" 30", std::nullopt},
      {"\t30", std::nullopt},
      {"1.5", std::nullopt},
      {"+-1", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
  };
  for (const auto& c : cases) {
    // The second field has the same name in another case and a readable value. Expecting nullopt
    // for a bad first value shows that the first field decides and that there is no falling back
    // to the next one.
    auto headers = headers_of({{"Retry-After", c.value}, {"retry-after", "1"}});
    EXPECT_EQ(header_integer(headers, "retry-after"), c.expected) << '"' << c.value << '"';
  }
  EXPECT_EQ(header_integer(net::Headers{}, "retry-after"), std::nullopt);
}

TEST(ChartsHeaders, NextRetryIsTheLatestOfFloorResetAndRetryAfter) {
  const std::int64_t t = 1'800'000'000;
  struct Case {
    std::initializer_list<std::pair<const char*, const char*>> fields;
    // The result is the largest of t + 65, the reset time and t + retry-after; a header that
    // doesn't read as an integer drops out. With retry-after 700 and a reset at t + 500 the answer
    // is t + 700. A retry-after of INT64_MAX must stop at INT64_MAX, because the plain sum would
    // overflow.
    std::int64_t expected;
  } cases[] = {
      {{}, t + 65},
      {{{"x-ratelimit-reset", "1800000500"}}, 1'800'000'500},
      {{{"x-ratelimit-reset", "1800000010"}}, t + 65},
      {{{"x-ratelimit-reset", "1800000500.5"}}, t + 65},
      {{{"retry-after", "+300"}}, t + 300},
      {{{"retry-after", "300s"}}, t + 65},
      {{{"retry-after", "+"}}, t + 65},
      {{{"retry-after", ""}}, t + 65},
      {{{"retry-after", "9223372036854775807"}}, INT64_MAX},
      {{{"retry-after", "700"}, {"x-ratelimit-reset", "1800000500"}}, t + 700},
  };
  for (const auto& c : cases) {
    auto headers = headers_of(c.fields);
    EXPECT_EQ(next_retry_at(headers, t), c.expected);
  }
}

// The value is compared as text, not as a number: "00" and "-0" would both be zero if parsed, yet
// neither counts, and a missing header doesn't either.
TEST(ChartsHeaders, OnlyASingleZeroMeansExhausted) {
  EXPECT_TRUE(rate_limit_exhausted(headers_of({{"X-RateLimit-Remaining", "0"}})));
  for (const char* value : {"00", " 0", "0 ", "1", "", "-0"})
    EXPECT_FALSE(rate_limit_exhausted(headers_of({{"x-ratelimit-remaining", value}}))) << value;
  EXPECT_FALSE(rate_limit_exhausted(net::Headers{}));
}

// ---- Names and folding ------------------------------------------------------

TEST(ChartsNames, StableStarOrderOfLowerCasedNames) {
  std::vector<json> apps = {
      json::parse(R"({"fullName":"Zed/One","stars":5})"),
      json::parse(R"({"fullName":"a/b","stars":90})"),
      json::parse(R"({"fullName":"Mid/Tie","stars":5})"),
      json::parse(R"({"fullName":"ZED/one","stars":1})"),
      json::parse(R"({"fullName":"ÄÖ/x","stars":5})"),
  };
  // a/b leads with 90 stars. The three names with 5 keep their input order, and the second zed/one
  // comes last with 1. Duplicates that appear through lower-casing are kept.
  EXPECT_EQ(round_names(apps),
            (std::vector<std::string>{"a/b", "zed/one", "mid/tie", "ÄÖ/x", "zed/one"}))
      << "only A to Z change case";
  EXPECT_EQ(repo_qualifiers(std::vector<std::string>{"a/b", "c/d"}),
            (std::vector<std::string>{"repo:a/b", "repo:c/d"}));
}

TEST(ChartsNames, EntriesOfOtherNamesAreDroppedAndUncountedComeFirst) {
  Entries entries{{"a/b", {1, kPushed, 30}}, {"c/d", {1, kPushed, 10}}, {"gone/x", {1, kPushed, 5}}};
  std::vector<std::string> names{"a/b", "c/d", "new/one", "A/B"};
  // gone/x goes because it isn't in names. new/one has no entry and gets none here, so two entries
  // remain.
  retain_tracked_entries(entries, names);
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_FALSE(entries.contains("gone/x"));
  // Orders by the time of the last count, with a missing entry as 0: new/one (0), c/d (10), a/b
  // (30). The comparison is strict, so equal times put neither name first and a stable sort keeps
  // their star order.
  EXPECT_TRUE(compare_checked_at(entries, "new/one", "c/d"));
  EXPECT_TRUE(compare_checked_at(entries, "c/d", "a/b"));
  EXPECT_FALSE(compare_checked_at(entries, "a/b", "a/b"));
  EXPECT_FALSE(compare_checked_at(entries, "new/one", "A/B")) << "both count as 0";
}

TEST(ChartsNames, FoldKeepsOnlyUsableItemsOfTheChunk) {
  // keep/old is asked for but gets only unusable items, and other/repo isn't in the chunk at all;
  // both must come out unchanged.
  Entries entries{{"keep/old", {3, kPushed, 1}}, {"other/repo", {4, kPushed, 1}}};
  json items = json::parse(R"([
    {"full_name":"Case/Differs","stargazers_count":10,"pushed_at":"2026-01-02T03:04:05Z"},
    {"full_name":"keep/old","stargazers_count":99,"pushed_at":null},
    {"full_name":"keep/old","stargazers_count":98,"pushed_at":"yesterday"},
    {"full_name":"neg/stars","stargazers_count":-1,"pushed_at":"2026-01-02T03:04:05Z"},
    {"full_name":"frac/stars","stargazers_count":1.5,"pushed_at":"2026-01-02T03:04:05Z"},
    {"full_name":"not/asked","stargazers_count":7,"pushed_at":"2026-01-02T03:04:05Z"},
    {"stargazers_count":7,"pushed_at":"2026-01-02T03:04:05Z"},
    {"full_name":"twice/here","stargazers_count":1,"pushed_at":"2026-01-02T03:04:05Z"},
    {"full_name":"Twice/Here","stargazers_count":2,"pushed_at":"2026-01-02T03:04:05+08:00"},
    "not an object"
  ])");
  std::vector<std::string> chunk{"case/differs", "keep/old", "neg/stars", "frac/stars", "twice/here"};
  // Names are matched after lower-casing, so Case/Differs meets case/differs. Of two usable items
  // for one repository the later wins, which gives twice/here 2 stars. The push time is stored as
  // it was written, offset included, and 500 becomes the time of the count.
  fold_search_items(entries, items, chunk, 500);
  Entries expected{{"case/differs", {10, "2026-01-02T03:04:05Z", 500}},
                   {"keep/old", {3, kPushed, 1}},
                   {"other/repo", {4, kPushed, 1}},
                   {"twice/here", {2, "2026-01-02T03:04:05+08:00", 500}}};
  EXPECT_EQ(entries, expected);
}

// ---- Rounds against a local GitHub ------------------------------------------

// Answers every search with the asked names, each with stars = its position.
Reply answer_all(const RecordedRequest& request) {
  std::string q = request.query_value("q").value_or("");
  json items = json::array();
  std::istringstream words(q);
  std::string word;
  // The first asked name gets 1000 stars, the second 999 and so on.
  std::uint64_t stars = 1000;
  while (words >> word) {
    // Skips words such as fork:true that name no repository; substr(5) below then cuts off the
    // five characters of "repo:".
    if (!word.starts_with("repo:")) continue;
    items.push_back({{"full_name", word.substr(5)}, {"stargazers_count", stars--}, {"pushed_at", kPushed}});
  }
  return Reply::ok(json{{"total_count", items.size()}, {"items", items}}.dump());
}

// Keeps the order of the query, which the tests use to see the order in which a round takes its
// names.
std::vector<std::string> asked_names(const RecordedRequest& request) {
  std::vector<std::string> names;
  std::istringstream words(request.query_value("q").value_or(""));
  std::string word;
  while (words >> word)
    if (word.starts_with("repo:")) names.push_back(word.substr(5));
  return names;
}

// The tests share one store, one lock and one clock with the code they call. Each test sets its
// catalogue and, where needed, a cached record and a route before it calls refresh.
class ChartsRound : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = store::Database::open(dir_.db()).value();
    auto opened = store::open_store(std::move(db), fixture_.sources());
    ASSERT_TRUE(opened) << opened.error().text;
    *must(lock_state(store_)) = std::move(*opened);
    // Empties the catalogue that came with the fixture's sources, so that a round asks only for
    // the apps a test adds itself.
    set_catalog(0);
  }

  // Apps app0 ... app(n-1), stars falling.
  void set_catalog(int n) {
    // Stars fall by one per app, so star order equals number order. The mixed-case names also make
    // each round lower-case them before it searches.
    std::vector<json> apps;
    for (int i = 0; i < n; ++i)
      apps.push_back({{"fullName", "Org/App" + std::to_string(i)}, {"stars", 100000 - i}});
    must(lock_state(store_))->catalog.apps = std::move(apps);
  }
  void set_cache(const Charts& charts) {
    ASSERT_TRUE(save_charts(must(lock_state(store_))->connection, charts));
  }
  Charts cached() { return load_charts(must(lock_state(store_))->connection); }

  // The clock is a callback that reads now_ whenever it is called, so a test moves time by
  // changing now_ and needs no sleep.
  RoundSource source() {
    return {api_, kApi, [this] { return now_.load(); }, std::chrono::milliseconds(2'000)};
  }
  Result<Charts> refresh(bool manual) { return refresh_charts(store_, lock_, source(), manual); }
  // Counts since the server started, not since the last round; a test that loops has to compare
  // with an earlier value.
  std::size_t searches() const { return server_.count("GET", kApi, kSearch); }

  ScratchDir dir_;
  CatalogFixture fixture_;
  FakeServer server_;
  // Members are initialised in the order they are declared: server_ has to come before settings_,
  // and settings_ before api_.
  Settings settings_ = server_.settings();
  net::Client api_ = net::api_client(settings_).value();
  Shared<store::Store> store_;
  runtime::AsyncLock lock_;
  // Atomic because rounds started with std::async read it from other threads.
  std::atomic<std::int64_t> now_{1'800'000'000};
};

TEST_F(ChartsRound, SearchesWithTheQualifiersOfTheChunk) {
  set_catalog(2);
  server_.route("GET", kApi, kSearch, answer_all);
  auto charts = refresh(false).value();
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The names are lower-cased, ":" and "/" are percent-encoded, and the spaces between qualifiers
  // become "+". fork:true follows the last name.
  EXPECT_EQ(requests[0].query, "q=repo%3Aorg%2Fapp0+repo%3Aorg%2Fapp1+fork%3Atrue&per_page=100&sort=stars");
  EXPECT_EQ(requests[0].header("user-agent"), "Zarnix/0.2.5");
  EXPECT_FALSE(requests[0].header("authorization"));
  EXPECT_EQ(charts.entries.at("org/app0"), (Stats{1000, kPushed, now_}));
  EXPECT_EQ(charts.checked, now_);
  EXPECT_EQ(charts.next, now_ + 65);
  EXPECT_EQ(charts.warning, "");
  EXPECT_EQ(cached(), charts);
}

TEST_F(ChartsRound, DueRulesAtTheirBoundaries) {
  set_catalog(1);
  server_.route("GET", kApi, kSearch, answer_all);
  const std::int64_t checked = 1'800'000'000;
  // A round has to pass next in either mode; an automatic one also needs 300 s since checked. At
  // checked + 299 with next at checked + 65, a manual call runs and an automatic one doesn't.
  struct Case {
    std::int64_t next;
    std::int64_t at;
    bool manual;
    bool runs;
  } cases[] = {
      {checked + 100, checked + 99, true, false},   // before next, even manual
      {checked + 100, checked + 100, true, true},   // exactly next
      {checked + 65, checked + 299, false, false},  // automatic within 300 s
      {checked + 65, checked + 300, false, true},   // automatic at 300 s
      {checked + 65, checked + 299, true, true},    // manual after next
  };
  for (const auto& c : cases) {
    Charts before{{{"org/app0", {1, kPushed, checked}}}, checked, c.next, "old"};
    set_cache(before);
    now_ = c.at;
    std::size_t sent = searches();
    auto charts = refresh(c.manual).value();
    EXPECT_EQ(searches() - sent, c.runs ? 1u : 0u) << c.at - checked;
    if (c.runs) {
      EXPECT_EQ(charts.checked, c.at);
      EXPECT_EQ(charts.warning, "");
    } else {
      // A call that isn't due answers the stored record unchanged, its old warning included.
      EXPECT_EQ(charts, before);
      EXPECT_EQ(cached(), before) << "nothing is written";
    }
  }
}

TEST_F(ChartsRound, EmptyCatalogueRoundSendsNothing) {
  // next is 70, long before now_, so this round is due. It runs without a request, yet still drops
  // the entry that left the catalogue and moves checked and next forward.
  set_cache({{{"gone/repo", {1, kPushed, 5}}}, 5, 70, ""});
  auto charts = refresh(false).value();
  EXPECT_EQ(searches(), 0u);
  EXPECT_EQ(charts, (Charts{{}, now_, now_ + 65, kNothingNew}));
  EXPECT_EQ(cached(), charts);
}

TEST_F(ChartsRound, NineChunksAtMostAndTheRestComesFirstNextRound) {
  // Nine chunks of 45 make 405 names, so exactly one of the 406 is left over.
  set_catalog(406);
  server_.route("GET", kApi, kSearch, answer_all);
  auto first = refresh(true).value();
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 9u);
  for (const auto& r : requests) EXPECT_EQ(asked_names(r).size(), 45u);
  EXPECT_EQ(first.entries.size(), 405u);
  EXPECT_FALSE(first.entries.contains("org/app405"));
  EXPECT_EQ(first.warning, "");

  // Exactly the 65 s that the first round set as its wait; one second less and the second call
  // would not be due.
  now_ += 65;
  auto second = refresh(true).value();
  requests = server_.requests();
  ASSERT_EQ(requests.size(), 18u);
  // The server's list keeps growing, so index 9 is the first request of the second round. Its
  // app405 counts as checked at 0, while the other names share one time and stay in star order.
  auto names = asked_names(requests[9]);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "org/app405") << "never counted";
  EXPECT_EQ(names[1], "org/app0") << "then the oldest, in star order";
  EXPECT_EQ(second.entries.size(), 406u);
}

TEST_F(ChartsRound, ExhaustedOnTheLastChunkIsNoWarning) {
  set_catalog(46);
  std::int64_t reset = now_ + 1000;
  server_.route("GET", kApi, kSearch, [&](const RecordedRequest& r) {
    Reply reply = answer_all(r);
    // 46 names split into 45 and 1, so only the last chunk reports that the limit is used up. No
    // names are left to ask, hence no warning, but next still moves to the reset time.
    if (asked_names(r).size() == 1)
      reply = std::move(reply).with_header("x-ratelimit-remaining", "0")
                  .with_header("x-ratelimit-reset", std::to_string(reset));
    return reply;
  });
  auto charts = refresh(true).value();
  EXPECT_EQ(searches(), 2u);
  EXPECT_EQ(charts.warning, "");
  EXPECT_EQ(charts.entries.size(), 46u);
  EXPECT_EQ(charts.next, reset);
}

TEST_F(ChartsRound, ExhaustedWithNamesLeftEndsAfterFolding) {
  // 100 names would take three searches (45, 45 and 10). The first answer already says 0
  // remaining, so its 45 names are folded in, the other 55 wait and the warning is set.
  set_catalog(100);
  std::int64_t reset = now_ + 1000;
  server_.route("GET", kApi, kSearch, [&](const RecordedRequest& r) {
    return answer_all(r).with_header("x-ratelimit-remaining", "0")
        .with_header("x-ratelimit-reset", std::to_string(reset));
  });
  auto charts = refresh(true).value();
  EXPECT_EQ(searches(), 1u);
  EXPECT_EQ(charts.warning, kRateLimited);
  EXPECT_EQ(charts.entries.size(), 45u) << "the chunk was still counted";
  EXPECT_EQ(charts.next, reset);
}

TEST_F(ChartsRound, RemainingOfTwoZerosGoesOn) {
  set_catalog(100);
  server_.route("GET", kApi, kSearch, [](const RecordedRequest& r) {
    return answer_all(r).with_header("x-ratelimit-remaining", "00");
  });
  auto charts = refresh(true).value();
  // "00" isn't the single "0" that ends a round, so all three chunks are sent.
  EXPECT_EQ(searches(), 3u);
  EXPECT_EQ(charts.warning, "");
  EXPECT_EQ(charts.next, now_ + 65);
}

TEST_F(ChartsRound, GithubTroubleEndsTheRoundAndKeepsOldCounts) {
  set_catalog(100);
  // Only the 429 row has its retry-after followed; the 500 row carries one too but keeps the 65 s
  // floor. An empty items array reads well and gives kNothingNew, while a missing or wrongly typed
  // one gives kUnreadable.
  struct Case {
    Reply reply;
    std::string warning;
    std::int64_t next_after_now;
  } cases[] = {
      {Reply::status_only(403), kRateLimited, 65},
      {Reply::status_only(429).with_header("retry-after", "+600"), kRateLimited, 600},
      {Reply::status_only(500).with_header("retry-after", "600"), "GitHub 暂时不可用（HTTP 500）", 65},
      {Reply::status_only(304), "GitHub 暂时不可用（HTTP 304）", 65},
      {Reply::ok("not json"), kUnreadable, 65},
      {Reply::ok(R"({"items":{}})"), kUnreadable, 65},
      {Reply::ok(R"({"total_count":0})"), kUnreadable, 65},
      {Reply::ok("\xff\xfe"), kUnreadable, 65},
      {Reply::ok(R"({"items":[]})"), kNothingNew, 65},
      {Reply::ok(zarnix::testing::with_deep_member(R"({"items":[]})")), kUnreadable, 65},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.warning);
    // Written anew for each case, so that no result carries over. next is 68, far behind now_,
    // which makes each round due. The entry left/catalogue shows that names outside the catalogue
    // are dropped even when the search fails.
    Charts before{{{"org/app1", {7, kPushed, 3}}, {"left/catalogue", {9, kPushed, 3}}}, 3, 68, "older"};
    set_cache(before);
    server_.route("GET", kApi, kSearch, c.reply);
    now_ += 1000;
    auto charts = refresh(true).value();
    EXPECT_EQ(charts.warning, c.warning);
    EXPECT_EQ(charts.checked, now_);
    EXPECT_EQ(charts.next, now_ + c.next_after_now);
    EXPECT_EQ(charts.entries, (Entries{{"org/app1", {7, kPushed, 3}}}))
        << "old counts stay; a repository that left the catalogue does not";
    EXPECT_EQ(cached(), charts);
  }
}

TEST_F(ChartsRound, StalledAnswerMeansOffline) {
  set_catalog(1);
  server_.route("GET", kApi, kSearch, Reply{.hang_before_head = true});
  RoundSource quick = source();
  // Shortens the 2 s limit of source(), because the test has to wait for the whole timeout.
  quick.request_timeout = std::chrono::milliseconds(100);
  auto charts = refresh_charts(store_, lock_, quick, true).value();
  EXPECT_EQ(charts.warning, kOffline);
  EXPECT_EQ(charts.next, now_ + 65);
}

TEST_F(ChartsRound, NoServerMeansOffline) {
  set_catalog(1);
  RoundSource offline = source();
  offline.client = net::api_client(Settings{}).value();  // no route to any local server
  // The round gets no HTTP answer at all here, and the warning is the same as for a server that
  // stalls.
  offline.api_host = "127.0.0.1:9";
  auto charts = refresh_charts(store_, lock_, offline, true).value();
  EXPECT_EQ(charts.warning, kOffline);
}

TEST_F(ChartsRound, SecondCallerWaitsAndSeesTheFirstRound) {
  set_catalog(1);
  std::promise<void> first_arrived;
  std::promise<void> release;
  auto released = release.get_future().share();
  // Atomic because the route handler runs while the test's own thread waits and later reads the
  // count.
  std::atomic<int> calls{0};
  server_.route("GET", kApi, kSearch, [&](const RecordedRequest& r) {
    // Only the first search signals and blocks. A promise can be set once, so a second set_value
    // would throw.
    if (calls++ == 0) {
      first_arrived.set_value();
      released.wait();
    }
    return answer_all(r);
  });
  auto first = std::async(std::launch::async, [&] { return refresh(true); });
  // Waits until the first round is inside its search, and so holds the lock, before the second
  // call starts. The loop on waiters() below then makes sure the second call is really queued
  // before the first may finish.
  first_arrived.get_future().wait();
  auto second = std::async(std::launch::async, [&] { return refresh(true); });
  while (lock_.waiters() == 0) std::this_thread::yield();
  release.set_value();
  auto a = first.get().value();
  auto b = second.get().value();
  // Once the second call gets the lock it reads the record the first one saved. next is now_ + 65
  // there, so even a manual call answers that record and sends nothing.
  EXPECT_EQ(calls.load(), 1) << "the second call found the round not yet due";
  EXPECT_EQ(a, b);
}

TEST_F(ChartsRound, UnavailableStoreFailsTheCall) {
  server_.route("GET", kApi, kSearch, answer_all);
  // The exception leaves the block while the guard is held, and from then on the store counts as
  // unavailable to whoever locks it. The catch only keeps the exception from ending the test.
  try {
    auto guard = lock_state(store_);
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  // The failure has to come back as an error value, and the round's lock has to be free
  // afterwards, or later calls would wait for it without end.
  auto charts = refresh(true);
  ASSERT_FALSE(charts);
  EXPECT_EQ(charts.error().text, "数据暂时不可用");
  EXPECT_EQ(lock_.try_lock().has_value(), true) << "the lock was released";
}

}  // namespace
}  // namespace zarnix::charts
