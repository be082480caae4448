/*
 * Checks how a repository's README is fetched, cached, cut and matched with its translations. A
 * request first looks for a stored row; one that is too old or missing leads to the raw host, then
 * to the API if that answers 404, and then to a Chinese README linked from the text. The result is
 * cut to a character limit, stored with a time stamp and given a revision, which selects the
 * stored translations. ReadmeTest runs this path against a fake server and a scratch database,
 * with the clock passed in. The tests before it cover the pure helpers alone.
 */
#include "project/readme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "net/api.h"
#include "support/deep_json.h"
#include "support/fake_server.h"
#include "support/must.h"
#include "support/store_fixture.h"

namespace zarnix::project {
namespace {

using test::FakeServer;
using test::Reply;
using zarnix::testing::CatalogFixture;
using zarnix::testing::ScratchDir;

constexpr const char* kRaw = "raw.githubusercontent.com";
constexpr const char* kApi = "api.github.com";
constexpr const char* kRepo = "Acme/alpha";
// A fixed clock, so ages can be checked to the second by adding to it.
constexpr std::int64_t kT0 = 1'800'000'000;

Reply with_status(int status, Reply reply) {
  reply.status = status;
  return reply;
}

// n characters, each of them outside the Basic Multilingual Plane every tenth.
std::string characters(std::size_t n) {
  // Characters and bytes differ on purpose: n = 10 gives nine "a" and one emoji, which is 10
  // characters but 13 bytes. A limit counted in bytes would fail the tests.
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i % 10 == 9) ? "😀" : "a";
  return out;
}

// The digest takes the path before the body, the reverse of the argument order. Joined without a
// separator, the two inputs of the second check would both read "README.md# Hi\n".
TEST(ReadmeRevisionTest, DigestCoversVersionModelPathAndBody) {
  // SHA-256 of "v1\0Index-Translate-35B-A3B\0README.md\0# Hi\n", worked out apart from this code.
  EXPECT_EQ(readme_revision("# Hi\n", "README.md"),
            "17d079f394e83a104fcf98c15b122b3f3eba38c1fe48a51d4b31b13dc1025d14");
  // The zero bytes keep the fields apart: moving a byte across the border changes it.
  EXPECT_NE(readme_revision("# Hi\n", "README.md"), readme_revision("d# Hi\n", "README.m"));
  EXPECT_NE(readme_revision("# Hi\n", "README.md"), readme_revision("# Hi\n", "docs/README.md"));
  // The final newline counts, so the text must be hashed exactly as stored.
  EXPECT_NE(readme_revision("# Hi\n", "README.md"), readme_revision("# Hi", "README.md"));
}

TEST(ChineseReadmeLinkTest, FindsOnlyPlainRelativeLinksToTheSevenNames) {
  // 146 letters and the 13 bytes of "/README.zh.md" make 159, the longest path accepted here; the
  // case with one more "d" has 160 and finds nothing.
  const std::string deep = std::string(146, 'd') + "/README.zh.md";  // 159 bytes
  // The link is what the search should return: a leading "./" or "/" is dropped and the case of
  // the name is kept. Anything that steps up, hides a folder, doubles a slash or goes on after
  // ".md" with a fragment, query or suffix finds nothing.
  struct Case {
    std::string text;
    std::optional<std::string> link;
  } cases[] = {
      {"[中文](./docs/README.zh-CN.md)", "docs/README.zh-CN.md"},
      {R"(<a href="README_zh.md">中文</a>)", "README_zh.md"},
      {"[中文](README.zh-CN.md#usage)", std::nullopt},
      {"[中文](README-zh-hans.md)", std::nullopt},
      {"[中文](README_zh_hans.md)", std::nullopt},
      {"[中文](README.zh-Hans.md)", "README.zh-Hans.md"},
      {"[中文](/README.CN.md)", "README.CN.md"},
      {"['Chinese'](readme-cn.md 'title')", "readme-cn.md"},
      {"[English](README.md) [日本語](README.ja.md) [中文](README.zh.md)", "README.zh.md"},
      {"README-zh-CN.md at the very start", "README-zh-CN.md"},
      {"[中文](../README.zh.md)", std::nullopt},
      {"[中文](docs/../README.zh.md)", std::nullopt},
      {"[中文](docs/.hidden/README.zh.md)", std::nullopt},
      {"[中文](docs//README.zh.md)", std::nullopt},
      {"[中文](.//README.zh.md)", std::nullopt},
      {"[中文](https://github.com/a/b/README.zh.md)", std::nullopt},
      {"[中文](README.zh.md?plain=1)", std::nullopt},
      {"[中文](README.zh.md\r\n)", std::nullopt},  // a carriage return does not cut
      {"[中文](README.zh.md\tx)", std::nullopt},
      {"[中文](" + deep + ")", deep},
      {"[中文](d" + deep + ")", std::nullopt},
      {"[中文](README.zh.md.bak)", std::nullopt},
      {"no links at all", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_chinese_readme_link(c.text), c.link) << c.text;
}

TEST(CutReadmeTest, KeepsAtMost64000Characters) {
  // One character, one below the limit and the limit itself come back whole and unmarked; the
  // limit is inclusive.
  for (std::size_t n : {std::size_t{1}, kReadmeCharLimit - 1, kReadmeCharLimit}) {
    std::string text = characters(n);
    auto [kept, clipped] = cut_readme(text);
    EXPECT_EQ(kept, text) << n;
    EXPECT_FALSE(clipped) << n;
  }
  std::string longer = characters(kReadmeCharLimit + 1);
  auto [kept, clipped] = cut_readme(longer);
  EXPECT_TRUE(clipped);
  EXPECT_EQ(kept, characters(kReadmeCharLimit));
  // A character outside the Basic Multilingual Plane is one character and is never split.
  std::string astral = std::string(kReadmeCharLimit - 1, 'a') + "😀😀";
  // The input has kReadmeCharLimit + 1 characters. The first emoji is the last one allowed and
  // stays complete; the second is dropped.
  EXPECT_EQ(cut_readme(astral).first, std::string(kReadmeCharLimit - 1, 'a') + "😀");
}

TEST(ReadmeJsonTest, KeysInTheirOrder) {
  Readme readme{.text = "# Hi\n", .path = "README.md", .stale = true, .truncated = false,
                .revision = "r", .translations = {{"2:4", "嗨"}, {"10:12", "你"}}};
  // Translation keys sort as text, so "10:12" comes before "2:4" although 2 is the smaller number.
  EXPECT_EQ(to_json(readme).dump(),
            R"({"text":"# Hi\n","path":"README.md","stale":true,"truncated":false,"revision":"r",)"
            R"("translations":{"10:12":"你","2:4":"嗨"}})");
  EXPECT_EQ(to_json(Translations{}).dump(), "{}");
}

// ReadmeTest replaces both timeouts with short ones, so the defaults are checked here. An unset
// now means the database's clock is used.
TEST(ReadmeOptionsTest, RealLimits) {
  ReadmeOptions options;
  EXPECT_EQ(options.request_timeout, std::chrono::seconds(12));
  EXPECT_EQ(options.chinese_timeout, std::chrono::seconds(25));
  EXPECT_FALSE(options.now);
}

// Joins a fake server, a scratch database and a client set up to reach the server. Tests say what
// the server answers, call get_at with a chosen time, and then look at the answer, the stored row
// and the requests received.
class ReadmeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = store::Database::open(dir_.db());
    ASSERT_TRUE(db);
    auto opened = store::open_store(std::move(*db), fixture_.sources());
    ASSERT_TRUE(opened) << opened.error().text;
    // The store is filled under its lock, the same lock that readme, sql and stored take later.
    auto guard = must(lock_state(store_));
    *guard = std::move(*opened);
  }

  void serve_raw(const std::string& path, Reply reply) {
    // Serving the same path again replaces the earlier answer, which is how tests let a README
    // change between two calls.
    server_.route("GET", kRaw, std::string("/") + kRepo + "/HEAD/" + path, std::move(reply));
  }
  void serve_api(Reply reply) {
    server_.route("GET", kApi, std::string("/repos/") + kRepo + "/readme", std::move(reply));
  }

  Result<Readme> get_at(std::optional<std::int64_t> now, std::string_view repo = kRepo) {
    ReadmeOptions options;
    // Short limits keep the cases with a hanging server quick; each such wait ends after 300 ms.
    options.request_timeout = std::chrono::milliseconds(300);
    options.chinese_timeout = std::chrono::milliseconds(300);
    options.now = now;
    return readme(api_, settings_.hosts, store_, repo, options);
  }

  void sql(const std::string& statement) {
    // The lock ends with this method, so a test can call get_at straight afterwards. Holding a
    // guard across get_at would get in its way.
    auto guard = lock_state(store_);
    ASSERT_TRUE(guard);
    auto done = (*guard)->connection.execute_batch(statement);
    ASSERT_TRUE(done) << done.error().text;
  }

  struct Row {
    std::string body;
    std::string path;
    std::int64_t clipped;
    std::int64_t stamp;
    bool operator==(const Row&) const = default;
  };
  // Returns nothing when the repository has no row, which is how tests see that a failed fetch
  // stored nothing.
  std::optional<Row> stored() {
    std::optional<Row> row;
    auto guard = must(lock_state(store_));
    auto ran = guard->connection.query(
        "SELECT body,path,clipped,stamp FROM readmes WHERE repo=?1", {std::string_view(kRepo)},
        [&row](const store::Row& r) -> Result<void> {
          row = Row{*r.text(0), *r.text(1), *r.int64(2), *r.int64(3)};
          return {};
        });
    EXPECT_TRUE(ran);
    return row;
  }

  void store_translations(const std::string& revision, const std::string& json) {
    auto guard = lock_state(store_);
    ASSERT_TRUE(guard);
    // Values are bound, not pasted into the statement, so JSON with quotes or broken syntax
    // reaches the table as given. A second call for the repository replaces the first.
    ASSERT_TRUE((*guard)->connection.execute(
        "INSERT OR REPLACE INTO readme_zh(repo,revision,translations) VALUES(?1,?2,?3)",
        {std::string_view(kRepo), std::string_view(revision), std::string_view(json)}));
  }

  std::size_t raw_requests(const std::string& path) {
    return server_.count("GET", kRaw, std::string("/") + kRepo + "/HEAD/" + path);
  }

  ScratchDir dir_;
  CatalogFixture fixture_;
  FakeServer server_;
  // The order of these members matters: the settings come from server_ and the client from
  // settings_, so each must be declared after what it uses.
  Settings settings_ = server_.settings();
  net::Client api_ = net::api_client(settings_).value();
  Shared<store::Store> store_;
};

TEST_F(ReadmeTest, FetchesStoresAndAnswersTheRawReadme) {
  serve_raw("README.md", Reply::ok("# Hi\n", "text/plain"));
  auto answer = get_at(kT0);
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(to_json(*answer).dump(),
            R"({"text":"# Hi\n","path":"README.md","stale":false,"truncated":false,)"
            R"("revision":"17d079f394e83a104fcf98c15b122b3f3eba38c1fe48a51d4b31b13dc1025d14",)"
            R"("translations":{}})");
  EXPECT_EQ(stored(), (Row{"# Hi\n", "README.md", 0, kT0}));
  // One request is enough, because the text holds no link to a Chinese README.
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].header("User-Agent"), "Zarnix/0.2.5");
}

TEST_F(ReadmeTest, OnlyCatalogueRepositories) {
  // An unknown name, another letter case, an extra segment and a path stepping upwards all give
  // the same error. Names are compared exactly.
  for (const char* repo : {"Acme/unknown", "acme/alpha", "Acme/alpha/x", "../etc"}) {
    auto answer = get_at(kT0, repo);
    ASSERT_FALSE(answer) << repo;
    EXPECT_EQ(answer.error().text, "目录中没有该项目");
  }
  // The refusal comes before any request goes out.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ReadmeTest, RowIsFreshForSixHoursToTheSecond) {
  serve_raw("README.md", Reply::ok("# Hi\n", "text/plain"));
  ASSERT_TRUE(get_at(kT0));
  serve_raw("README.md", Reply::ok("# Changed\n", "text/plain"));

  // 21,600 seconds are six hours, and a row of exactly that age still counts as fresh. The server
  // already has the changed text, so the old one shows that the row was used.
  auto fresh = get_at(kT0 + 21'600);
  ASSERT_TRUE(fresh) << fresh.error().text;
  EXPECT_EQ(fresh->text, "# Hi\n");
  EXPECT_FALSE(fresh->stale);
  EXPECT_EQ(raw_requests("README.md"), 1u);

  auto refreshed = get_at(kT0 + 21'601);
  ASSERT_TRUE(refreshed) << refreshed.error().text;
  EXPECT_EQ(refreshed->text, "# Changed\n");
  EXPECT_FALSE(refreshed->stale);
  EXPECT_EQ(raw_requests("README.md"), 2u);
  // A refresh replaces the body and moves the stamp to the time of this call, which starts a new
  // six hours.
  EXPECT_EQ(stored(), (Row{"# Changed\n", "README.md", 0, kT0 + 21'601}));
}

TEST_F(ReadmeTest, DatabaseClockWhenNoneIsGiven) {
  serve_raw("README.md", Reply::ok("# Hi\n", "text/plain"));
  ASSERT_TRUE(get_at(std::nullopt));
  auto row = stored();
  ASSERT_TRUE(row);
  std::int64_t now = std::time(nullptr);
  // The stamp comes from the database's clock, so a few seconds of difference are allowed.
  EXPECT_LE(std::abs(row->stamp - now), 5);
  auto again = get_at(std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->stale);
  // The second call is answered from the row, which shows that storing and checking its age use
  // the same clock.
  EXPECT_EQ(raw_requests("README.md"), 1u);
}

TEST_F(ReadmeTest, ApiReadmeOnlyAfterARaw404) {
  serve_raw("README.md", Reply::status_only(404));
  serve_api(Reply::ok("# From the API\n", "text/plain"));
  auto answer = get_at(kT0);
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->text, "# From the API\n");
  // The API answers for whichever file it picks, but the path is recorded as README.md.
  EXPECT_EQ(answer->path, "README.md");
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].host, kApi);
  EXPECT_EQ(requests[1].header("Accept"), "application/vnd.github.raw+json");

  // Any other failure of the raw request is final.
  serve_raw("README.md", Reply::status_only(500));
  // 30,000 seconds are past the six hours, so a fetch is tried. The raw host's 500 ends it there,
  // and the API count stays at the one request from before.
  auto failed = get_at(kT0 + 30'000, "Acme/alpha");
  ASSERT_TRUE(failed);  // the stored copy, now stale
  EXPECT_TRUE(failed->stale);
  EXPECT_EQ(server_.count("GET", kApi, "/repos/Acme/alpha/readme"), 1u);
}

// Every way a fetch can fail: its text without a stored copy, the stored copy
// (marked stale) with one that has aged.
TEST_F(ReadmeTest, FailedFetchAnswersTheStaleCopyOrTheText) {
  Reply hang;
  hang.hang_before_head = true;
  Reply stall_body = Reply::ok("# H", "text/plain");
  // Promises 100 bytes but sends three. With End::hang the client runs into its time limit; with
  // End::close, below, the body breaks off.
  stall_body.content_length = 100;
  stall_body.end = Reply::End::hang;
  Reply broken = Reply::ok("# H", "text/plain");
  broken.content_length = 100;
  broken.end = Reply::End::close;
  struct Case {
    const char* name;
    Reply raw;
    // Left empty where the raw answer should already settle the outcome; the loop then serves a
    // 404 there.
    std::optional<Reply> api;
    const char* text;
  } cases[] = {
      {"both 404", Reply::status_only(404), Reply::status_only(404), "暂时无法读取项目说明（HTTP 404）"},
      {"raw 503", Reply::status_only(503), std::nullopt, "暂时无法读取项目说明（HTTP 503）"},
      {"api 403", Reply::status_only(404), Reply::status_only(403), "暂时无法读取项目说明（HTTP 403）"},
      {"api stalls", Reply::status_only(404), hang, "暂时无法连接 GitHub"},
      {"no response", hang, std::nullopt, "暂时无法连接 GitHub"},
      {"body stalls", stall_body, std::nullopt, "连接失败，请检查网络后重试"},
      {"body broken", broken, std::nullopt, "连接失败，请检查网络后重试"},
      {"not UTF-8", Reply::ok("# \xC3", "text/plain"), std::nullopt, "响应编码无效"},
      {"blank", Reply::ok(" \n\t\u3000\n", "text/plain"), std::nullopt, "项目说明为空"},
      {"redirect elsewhere", Reply::redirect(302, "https://example.test/x"), std::nullopt,
       "暂时无法连接 GitHub"},
  };
  // The HTTP status in the text is that of the last request made: raw 404 followed by API 403
  // reports 403. A blank text may consist of Unicode spaces as well, such as U+3000.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM readmes");
    serve_raw("README.md", c.raw);
    serve_api(c.api.value_or(Reply::status_only(404)));
    auto without = get_at(kT0);
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().text, c.text);
    EXPECT_FALSE(stored());

    // One second past the six hours, so the fetch is tried and its failure falls back on this row.
    sql("INSERT INTO readmes VALUES('Acme/alpha','# Old\n','docs/README.zh.md',1," +
        std::to_string(kT0 - 21'601) + ")");
    auto with = get_at(kT0);
    ASSERT_TRUE(with) << with.error().text;
    EXPECT_EQ(with->text, "# Old\n");
    EXPECT_EQ(with->path, "docs/README.zh.md");
    EXPECT_TRUE(with->stale);
    EXPECT_TRUE(with->truncated);
    // The revision is worked out from the stored body and path, since the row has no column for
    // it.
    EXPECT_EQ(with->revision, readme_revision("# Old\n", "docs/README.zh.md"));
    // The stamp keeps its old value after a failure. Moving it would make the stale copy look
    // fresh for another six hours.
    EXPECT_EQ(stored(), (Row{"# Old\n", "docs/README.zh.md", 1, kT0 - 21'601}));
  }
}

TEST_F(ReadmeTest, PrefersTheAuthorsChineseReadme) {
  // The text links to three languages, itself among them, and only the Chinese name may be
  // followed.
  const std::string main = "# Tool\n[English](README.md) | [中文](README.zh-CN.md) | "
                           "[日本語](README.ja.md)\n";
  serve_raw("README.md", Reply::ok(main, "text/plain"));
  struct Case {
    const char* name;
    Reply chinese;
    // A problem with the Chinese file is not an error: the main README is answered instead. Even a
    // 201 with a good body is turned down.
    const char* text;  // nullptr: the main README
  } cases[] = {
      {"found", Reply::ok("# 工具\n", "text/plain"), "# 工具\n"},
      {"404", Reply::status_only(404), nullptr},
      {"201", with_status(201, Reply::ok("# 工具\n", "text/plain")), nullptr},
      {"blank", Reply::ok("\n \n", "text/plain"), nullptr},
      {"not UTF-8", Reply::ok("\xFF", "text/plain"), nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve_raw("README.zh-CN.md", c.chinese);
    sql("DELETE FROM readmes");
    auto answer = get_at(kT0);
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->text, c.text ? c.text : main);
    EXPECT_EQ(answer->path, c.text ? "README.zh-CN.md" : "README.md");
    // The stored path must match the answered one, because the revision of a cached answer is
    // computed from it.
    EXPECT_EQ(stored()->path, answer->path);
  }
  // One request for each of the five cases, so a failed one is not repeated.
  EXPECT_EQ(raw_requests("README.zh-CN.md"), 5u);
  EXPECT_EQ(raw_requests("README.ja.md"), 0u);
}

TEST_F(ReadmeTest, ChineseReadmeInAFolderKeepsTheLinksPath) {
  // The leading "./" is dropped before the request, and the same shortened path goes into the
  // answer and the revision.
  serve_raw("README.md", Reply::ok("[中文](./docs/README.zh-CN.md)", "text/plain"));
  serve_raw("docs/README.zh-CN.md", Reply::ok("# 文档\n", "text/plain"));
  auto answer = get_at(kT0);
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->path, "docs/README.zh-CN.md");
  EXPECT_EQ(answer->revision, readme_revision("# 文档\n", "docs/README.zh-CN.md"));
}

// A 404 for README.md on the raw host does not rule that host out for the linked file; the
// relative link is still resolved there.
TEST_F(ReadmeTest, ChineseReadmeOfTheApiFallbackIsSoughtOnTheRawHost) {
  serve_raw("README.md", Reply::status_only(404));
  serve_api(Reply::ok("[中文](README_zh.md)", "text/plain"));
  serve_raw("README_zh.md", Reply::ok("# 中文\n", "text/plain"));
  auto answer = get_at(kT0);
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->text, "# 中文\n");
  EXPECT_EQ(answer->path, "README_zh.md");
}

TEST_F(ReadmeTest, UnlistedChineseNameIsNotFetched) {
  serve_raw("README.md", Reply::ok("[简体中文](README-zh-hans.md)", "text/plain"));
  auto answer = get_at(kT0);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->path, "README.md");
  // The unlisted name is dropped while reading the text, so no second request is sent.
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(ReadmeTest, LongReadmeIsCutAndMarked) {
  serve_raw("README.md", Reply::ok(characters(kReadmeCharLimit), "text/plain"));
  auto whole = get_at(kT0);
  ASSERT_TRUE(whole) << whole.error().text;
  EXPECT_FALSE(whole->truncated);
  EXPECT_EQ(whole->text, characters(kReadmeCharLimit));

  serve_raw("README.md", Reply::ok(characters(kReadmeCharLimit + 1), "text/plain"));
  // The first call left a row, so the clock moves 21,601 seconds on to force a new fetch.
  auto cut = get_at(kT0 + 21'601);
  ASSERT_TRUE(cut) << cut.error().text;
  EXPECT_TRUE(cut->truncated);
  EXPECT_EQ(cut->text, characters(kReadmeCharLimit));
  // The revision covers the text after cutting, the same text that is stored, so a cached answer
  // gets the same one.
  EXPECT_EQ(cut->revision, readme_revision(characters(kReadmeCharLimit), "README.md"));
  EXPECT_EQ(stored()->clipped, 1);

  // The cached answer says so too.
  auto cached = get_at(kT0 + 21'601);
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->truncated);
  // Still two requests: the last answer came from the row, and its mark from the clipped column.
  EXPECT_EQ(raw_requests("README.md"), 2u);
}

TEST_F(ReadmeTest, TranslationsFollowTheRevision) {
  // Computed in advance, so the translations can be stored before the README has been fetched.
  const std::string revision = readme_revision("# Hi\n", "README.md");
  store_translations(revision, R"({"0:4":"# 嗨"})");
  serve_raw("README.md", Reply::ok("# Hi\n", "text/plain"));

  auto first = get_at(kT0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->translations, (Translations{{"0:4", "# 嗨"}}));
  auto cached = get_at(kT0 + 1);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->translations, (Translations{{"0:4", "# 嗨"}}));
  // The same text fetched again keeps them; a changed one has none.
  auto same = get_at(kT0 + 21'601);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->translations, (Translations{{"0:4", "# 嗨"}}));
  serve_raw("README.md", Reply::ok("# Hello\n", "text/plain"));
  // The previous call refreshed the row at kT0 + 21,601, so twice that is again one second past
  // six hours. The new text gives a new revision, and the stored translations no longer match.
  auto changed = get_at(kT0 + 2 * 21'601);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->translations.empty());
}

TEST_F(ReadmeTest, UnreadableTranslationsAreNone) {
  const std::string revision = readme_revision("# Hi\n", "README.md");
  // Stamped kT0, so get_at answers from this row and needs no server route.
  sql("INSERT INTO readmes VALUES('Acme/alpha','# Hi\n','README.md',0," + std::to_string(kT0) + ")");
  // A number as value, an array, a cut-off object, a repeated key, a bare string and very deep
  // nesting. Each spoils the whole set but not the README itself.
  for (const std::string& json : {std::string(R"({"0:4":1})"), std::string("[]"), std::string("{"),
                                  std::string(R"({"0:4":"a","0:4":"b"})"), std::string(R"("x")"),
                                  zarnix::testing::with_deep_member(R"({"0:4":"# 嗨"})")}) {
    store_translations(revision, json);
    auto answer = get_at(kT0);
    ASSERT_TRUE(answer) << json;
    EXPECT_TRUE(answer->translations.empty()) << json;
  }
  // Taken only after the loop, because store_translations and get_at lock the store themselves,
  // while load_translations works on a connection that is already locked.
  auto guard = lock_state(store_);
  ASSERT_TRUE(guard);
  EXPECT_TRUE(load_translations((*guard)->connection, kRepo, "other").empty());
}

TEST_F(ReadmeTest, DatabaseFailures) {
  // Storing fails: the failure is answered, not the stale copy.
  sql("INSERT INTO readmes VALUES('Acme/alpha','# Old\n','README.md',0," +
      std::to_string(kT0 - 30'000) + ")");
  // Created after the old row is in place, since it blocks inserts from here on. The message given
  // to RAISE is the text the caller should see.
  sql("CREATE TRIGGER no_write BEFORE INSERT ON readmes BEGIN SELECT RAISE(FAIL,'disk is full'); "
      "END");
  serve_raw("README.md", Reply::ok("# New\n", "text/plain"));
  auto write = get_at(kT0);
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().text, "disk is full");

  // The cache query fails: the database's text, and nothing is fetched.
  sql("DROP TABLE readmes");
  // Counted before the call, to show that the cached row is looked up before any request is made.
  std::size_t before = server_.requests().size();
  auto read = get_at(kT0);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text, "no such table: readmes");
  EXPECT_EQ(server_.requests().size(), before);
}

TEST_F(ReadmeTest, PoisonedStore) {
  try {
    // The guard is destroyed while the exception unwinds, and that marks the store as unusable.
    // Later locks are then refused, and the caller gets a fixed text instead of data left half
    // changed.
    auto guard = lock_state(store_);
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  auto answer = get_at(kT0);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "数据暂时不可用");
}

}  // namespace
}  // namespace zarnix::project
