/*
 * Drives release lookups from end to end against a fake server that plays both GitHub and the
 * site. A call checks the repository against the catalogue, asks both hosts at once, combines the
 * site's security state with GitHub's files and caches the answer; a separate lookup serves
 * downloads from that cache. The fixture shares one store, one cache and a hand-moved clock among
 * these steps, so after a successful call a test must clear the cache or advance the clock to see
 * a fresh reply. The architecture comes from environment variables, which are set for the test and
 * then put back.
 */
#include "release/release.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "net/api.h"
#include "support/deep_json.h"
#include "support/fake_server.h"
#include "support/must.h"
#include "support/store_fixture.h"
#include "sync/sync.h"

namespace zarnix::release {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::Reply;

constexpr const char* kApi = "api.github.com";
constexpr const char* kSite = "palmcat.app";
// sha256 with 64 digits is a valid digest, which the catalogue's file needs before it can be
// picked or mirrored.
const std::string kDigest = "sha256:" + std::string(64, 'c');

// A plain entry and a curated one with its own Windows file.
SortedJson plain_entry() { return SortedJson::parse(R"({"fullName":"Acme/app"})"); }
// A manifest that is text is what makes an entry curated. The file's address must lie in the
// entry's own repository, or pick_catalog_download refuses it.
SortedJson curated_entry() {
  return SortedJson{{"fullName", "Acme/curated"},
              {"manifest", "Extras/curated.json"},
              {"version", "v9.0"},
              {"downloads",
               {{"windows",
                 {{"name", "curated-setup.exe"},
                  {"size", 4096},
                  {"url", "https://github.com/Acme/curated/releases/download/v9.0/curated-setup.exe"},
                  {"file", true},
                  {"digest", kDigest}}}}}};
}

// The null digest means these files get no mirror unless the catalogue supplies one. The address
// follows repo, so naming another repository here yields a file that release drops.
SortedJson asset(const std::string& repo, const std::string& name, std::uint64_t size = 1000) {
  return SortedJson{{"name", name},
              {"size", size},
              {"digest", nullptr},
              {"browser_download_url", "https://github.com/" + repo + "/releases/download/v1/" + name}};
}

std::string release_text(const SortedJson& assets, const SortedJson& body = "notes") {
  return SortedJson{{"tag_name", "v1"}, {"body", body}, {"published_at", "2026-01-02T03:04:05Z"}, {"assets", assets}}
      .dump();
}

// Sets the processor architecture for one scope. The environment belongs to the whole process, so
// scopes must nest: the last one made has to end first, or an older value is put back over a newer
// one.
class ScopedArch {
 public:
  explicit ScopedArch(const char* arch) {
    // Both values are copied into strings before anything is changed, because the pointers getenv
    // returns may not survive a later setenv or unsetenv.
    if (const char* w = std::getenv("PROCESSOR_ARCHITEW6432")) wow_ = w;
    if (const char* a = std::getenv("PROCESSOR_ARCHITECTURE")) arch_ = a;
    // Windows sets this variable for 32-bit processes on a 64-bit system. Clearing it keeps an
    // inherited value from contradicting the architecture set next.
    unsetenv("PROCESSOR_ARCHITEW6432");
    setenv("PROCESSOR_ARCHITECTURE", arch, 1);
  }
  ~ScopedArch() {
    // A variable that was absent is removed again instead of being set to empty text, which is why
    // the saved values are optional.
    if (wow_) setenv("PROCESSOR_ARCHITEW6432", wow_->c_str(), 1);
    else unsetenv("PROCESSOR_ARCHITEW6432");
    if (arch_) setenv("PROCESSOR_ARCHITECTURE", arch_->c_str(), 1);
    else unsetenv("PROCESSOR_ARCHITECTURE");
  }

 private:
  std::optional<std::string> wow_, arch_;
};

class ReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = store::Database::open(dir_.db());
    ASSERT_TRUE(db);
    auto opened = store::open_store(std::move(*db), fixture_.sources());
    ASSERT_TRUE(opened) << opened.error().text;
    // Replaces whatever catalogue the opened store came with, so the only repositories a test can
    // look up are these two.
    opened->catalog.apps = {plain_entry(), curated_entry()};
    *must(lock_state(store_)) = std::move(*opened);
    // The cache takes its time from now_, so the age of an entry is exact and no test has to sleep
    // until one expires.
    must(lock_state(cache_))->clock = [this] { return std::chrono::steady_clock::time_point(now_.load()); };
  }

  // Registering the same route again replaces the earlier answer, which the loops over cases rely
  // on.
  void github(const std::string& repo, Reply reply) {
    server_.route("GET", kApi, "/repos/" + repo + "/releases/latest", std::move(reply));
  }
  void site(const std::string& repo, Reply reply) {
    server_.route("GET", kSite, "/api/v1/apps/" + repo, std::move(reply));
  }
  void site_state(const std::string& repo, const std::string& state) {
    site(repo, Reply::ok(SortedJson{{"security", {{"state", state}}}}.dump()));
  }
  Result<ReleaseInfo> call(std::string_view repo) {
    // The two durations are the time limits for every call. SecurityStatus delays part of a body
    // by 2000 ms and expects the site's limit to run out before that.
    return release(store_, cache_, {api_, settings_.hosts, 2000ms, 300ms}, repo);
  }
  // The load and the store are two separate steps, so only the test's own thread may call this.
  void advance(std::chrono::seconds by) { now_.store(now_.load() + by); }
  std::size_t github_requests(const std::string& repo) {
    return server_.count("GET", kApi, "/repos/" + repo + "/releases/latest");
  }

  // Members are built from the top down and destroyed in reverse. settings_ comes from server_ and
  // api_ from settings_, so those three must keep their order. dir_ stands before store_, so the
  // store goes before the directory that holds its database.
  ScopedArch arch_{"AMD64"};
  testing::ScratchDir dir_;
  testing::CatalogFixture fixture_;
  FakeServer server_;
  Settings settings_ = server_.settings();
  net::Client api_ = net::api_client(settings_).value();
  Shared<store::Store> store_;
  Shared<ReleaseCache> cache_;
  std::atomic<std::chrono::steady_clock::duration> now_{std::chrono::hours(1)};
};

TEST_F(ReleaseTest, OrdersTheFilesThatFitAndAnswersTheirViews) {
  // On x64 the Linux archive and the ARM64 file are dropped. Of the two left, the one naming x64
  // moves ahead of the one naming no architecture, although GitHub listed it later.
  github("Acme/app", Reply::ok(release_text(SortedJson::array(
                         {asset("Acme/app", "app-linux.tar.gz"), asset("Acme/app", "app-setup.exe"),
                          asset("Acme/app", "app-x64-setup.exe"), asset("Acme/app", "app-arm64.exe")}))));
  site_state("Acme/app", "safe");
  auto info = call("Acme/app");
  ASSERT_TRUE(info) << info.error().text;
  EXPECT_EQ(info->tag, "v1");
  EXPECT_EQ(info->notes, "notes");
  EXPECT_EQ(info->published, "2026-01-02T03:04:05Z");
  EXPECT_EQ(info->status, "safe");
  EXPECT_FALSE(info->held);
  EXPECT_FALSE(info->fallback);
  ASSERT_EQ(info->assets.size(), 2u);
  EXPECT_EQ(info->assets[0].name, "app-x64-setup.exe");
  EXPECT_EQ(info->assets[1].name, "app-setup.exe");

  EXPECT_EQ(to_json(*info, settings_.hosts).dump(),
            R"({"tag":"v1","notes":"notes","published":"2026-01-02T03:04:05Z","assets":[)"
            R"({"name":"app-x64-setup.exe","size":1000,"digest":null,"mirror":null},)"
            R"({"name":"app-setup.exe","size":1000,"digest":null,"mirror":null}],)"
            R"("held":false,"fallback":false,"status":"safe"})");

  // One request went to each host, and both must carry the same user agent.
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) EXPECT_EQ(r.header("user-agent"), "Zarnix/0.2.5");
}

TEST_F(ReleaseTest, UnknownRepositoryIsRefusedWithoutARequest) {
  // Names are matched with their case, so acme/app is unknown although Acme/app is listed. The
  // catalogue is checked before anything is sent.
  for (const char* repo : {"acme/app", "Acme/App", "Nobody/else", ""}) {
    auto info = call(repo);
    ASSERT_FALSE(info) << repo;
    EXPECT_EQ(info.error().text, "目录中没有该项目");
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ReleaseTest, SecurityStatus) {
  // Both repositories get the same list with one file from each. The single asset expected below
  // shows that a file whose address lies in another repository is left out.
  const std::string files = release_text(SortedJson::array({asset("Acme/app", "app-setup.exe"),
                                                      asset("Acme/curated", "curated-x64.msi")}));
  Reply stalled = Reply::ok("{}");
  stalled.hang_before_head = true;
  Reply slow_body = Reply::ok("");
  // The first piece arrives at once and the rest after 2000 ms, so this case passes only if the
  // time limit covers the body as well as the head.
  slow_body.body = {{R"({"security":)", 0ms}, {R"({"state":"safe"}})", 2000ms}};
  // A 404 from the site holds a plain entry but only marks a curated one unlisted. Other failures
  // and unreadable answers give unknown, which does not hold the release. A state that is text is
  // passed on as it is, even when empty, and the text held withholds the files of either kind of
  // entry.
  struct Case {
    std::string name;
    std::string repo;
    Reply reply;
    std::string status;
    bool held;
  } cases[] = {
      {"404 for a plain entry", "Acme/app", Reply::status_only(404), "held", true},
      {"404 for a curated entry", "Acme/curated", Reply::status_only(404), "unlisted", false},
      {"500", "Acme/app", Reply::status_only(500), "unknown", false},
      {"no answer in time", "Acme/app", stalled, "unknown", false},
      {"body slower than the limit", "Acme/app", slow_body, "unknown", false},
      {"held by the site", "Acme/app", Reply::ok(R"({"security":{"state":"held"}})"), "held", true},
      {"held by the site, curated", "Acme/curated", Reply::ok(R"({"security":{"state":"held"}})"), "held", true},
      {"reviewed", "Acme/app", Reply::ok(R"({"security":{"state":"reviewed"},"x":1})"), "reviewed", false},
      {"empty state", "Acme/app", Reply::ok(R"({"security":{"state":""}})"), "", false},
      {"state not text", "Acme/app", Reply::ok(R"({"security":{"state":3}})"), "unknown", false},
      {"no security", "Acme/app", Reply::ok(R"({"name":"x"})"), "unknown", false},
      {"not JSON", "Acme/app", Reply::ok("<html>"), "unknown", false},
      {"nested far too deep", "Acme/app", Reply::ok(zarnix::testing::with_deep_member(R"({"security":{"state":"held"}})")), "unknown", false},
      {"201 counts as an answer", "Acme/app",
       [] { Reply r = Reply::ok(R"({"security":{"state":"fine"}})"); r.status = 201; return r; }(), "fine", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock stands still here, so without this the second case for a repository would be
    // answered with the first one's result.
    must(lock_state(cache_))->entries.clear();
    github(c.repo, Reply::ok(files));
    site(c.repo, c.reply);
    auto info = call(c.repo);
    ASSERT_TRUE(info) << info.error().text;
    EXPECT_EQ(info->status, c.status);
    EXPECT_EQ(info->held, c.held);
    if (c.held) {
      // A held answer carries no tag, notes, date or files, even though GitHub replied with a
      // usable release.
      EXPECT_EQ(*info, (ReleaseInfo{"", "", "", {}, true, false, "held"}));
    } else {
      ASSERT_EQ(info->assets.size(), 1u);
      EXPECT_EQ(info->tag, "v1");
    }
  }
}

TEST_F(ReleaseTest, GithubFailuresAreAnsweredAndNotCached) {
  // The tag is judged before the files: a numeric tag_name gives the missing version message. One
  // incomplete asset, or one with a repeated key, fails the whole release instead of being
  // skipped.
  struct Case {
    Reply reply;
    std::string text;
  } cases[] = {
      {Reply::status_only(404), "未找到公开的正式版本"},
      {Reply::status_only(403), "接口访问受限，请稍后重试"},
      {Reply::status_only(429), "接口访问受限，请稍后重试"},
      {Reply::status_only(502), "服务暂不可用（HTTP 502）"},
      {Reply::ok("not json"), "无法读取 GitHub 发布信息"},
      {Reply::ok(zarnix::testing::with_deep_member(release_text(SortedJson::array({asset("Acme/app", "app.msi")})))), "无法读取 GitHub 发布信息"},
      {Reply::ok(R"({"tag_name":1,"assets":[]})"), "未找到版本号"},
      {Reply::ok(R"({"tag_name":"v1"})"), "发布文件格式无效"},
      {Reply::ok(R"({"tag_name":"v1","assets":null})"), "发布文件格式无效"},
      {Reply::ok(R"({"tag_name":"v1","assets":[{"name":"a.exe"}]})"), "发布文件格式无效"},
      {Reply::ok(R"({"tag_name":"v1","assets":[{"name":"a.msi","size":1,"size":2,)"
                 R"("browser_download_url":"https://github.com/Acme/app/releases/download/v1/a.msi"}]})"),
       "发布文件格式无效"},
      {Reply::ok("\xff\xfe"), "响应编码无效"},
  };
  site_state("Acme/app", "safe");
  // Counts across all cases, because the server keeps its record between them. Two rounds per case
  // without moving the clock mean that a cached failure would leave the count one short.
  std::size_t expected_requests = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    github("Acme/app", c.reply);
    for (int round = 0; round < 2; ++round) {
      auto info = call("Acme/app");
      ASSERT_FALSE(info);
      EXPECT_EQ(info.error().text, c.text);
      EXPECT_EQ(github_requests("Acme/app"), ++expected_requests) << "failures are never cached";
    }
  }
}

TEST_F(ReleaseTest, CataloguesOwnFileStandsInOnX64Only) {
  site_state("Acme/curated", "safe");
  // A fallback answer takes its tag from the catalogue's version and leaves notes and date empty.
  // The mirror is filled in because the catalogue's file has a valid digest.
  const SortedJson fallback_view = SortedJson::parse(
      R"({"tag":"v9.0","notes":"","published":"","assets":[{"name":"curated-setup.exe","size":4096,)"
      R"("digest":")" + kDigest + R"(","mirror":"https://gh-proxy.com/https://github.com/Acme/curated/releases/download/v9.0/curated-setup.exe"}],)"
      R"("held":false,"fallback":true,"status":"safe"})");

  // The catalogue's file steps in both when GitHub's answer is an error and when it is readable
  // but leaves no file that fits, as with a lone dmg.
  struct Case {
    std::string name;
    Reply github;
  } fallbacks[] = {
      {"GitHub 404", Reply::status_only(404)},
      {"GitHub 500", Reply::status_only(500)},
      {"no assets key", Reply::ok(R"({"tag_name":"v1"})")},
      {"every file rejected", Reply::ok(release_text(SortedJson::array({asset("Acme/curated", "c.dmg")})))},
  };
  for (auto& c : fallbacks) {
    SCOPED_TRACE(c.name);
    must(lock_state(cache_))->entries.clear();
    github("Acme/curated", c.github);
    auto info = call("Acme/curated");
    ASSERT_TRUE(info) << info.error().text;
    Hosts hosts = settings_.hosts;
    EXPECT_EQ(SortedJson::parse(to_json(*info, hosts).dump()), fallback_view);
  }

  // This scope lies inside the fixture's AMD64 one and ends with the test body, so the values are
  // put back in the right order. With no fallback on x86, GitHub's own 404 message comes through.
  ScopedArch x86("x86");
  must(lock_state(cache_))->entries.clear();
  github("Acme/curated", Reply::status_only(404));
  auto info = call("Acme/curated");
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().text, "未找到公开的正式版本");
}

TEST_F(ReleaseTest, ConfirmedGithubFileTakesTheCatalogueDigest) {
  site_state("Acme/curated", "safe");
  // The same name, address and size as the catalogue file, but GitHub's own tag.
  SortedJson same = asset("Acme/curated", "curated-setup.exe", 4096);
  // The helper builds an address under v1, so it is overwritten to equal the catalogue's address.
  same["browser_download_url"] = "https://github.com/Acme/curated/releases/download/v9.0/curated-setup.exe";
  github("Acme/curated", Reply::ok(release_text(SortedJson::array({same, asset("Acme/curated", "curated-portable.zip")}))));
  auto info = call("Acme/curated");
  ASSERT_TRUE(info) << info.error().text;
  EXPECT_FALSE(info->fallback);
  ASSERT_EQ(info->assets.size(), 2u);
  // GitHub gave no digest for either file. The one that matches the catalogue takes its digest;
  // the zip has no counterpart there and stays without.
  EXPECT_EQ(info->assets[0].digest, kDigest);
  EXPECT_EQ(info->assets[1].digest, std::nullopt);
}

TEST_F(ReleaseTest, AllFilesRejectedWithoutCatalogueFileGivesAnEmptyList) {
  site_state("Acme/app", "safe");
  github("Acme/app", Reply::ok(release_text(SortedJson::array({asset("Acme/app", "app.dmg")}))));
  auto info = call("Acme/app");
  // A readable release with no fitting file is a success with an empty list, unlike a reply
  // without an assets key, which is an error for this entry.
  ASSERT_TRUE(info) << info.error().text;
  EXPECT_TRUE(info->assets.empty());
  EXPECT_FALSE(info->fallback);
  EXPECT_EQ(info->tag, "v1");
}

TEST_F(ReleaseTest, NotesAreCutAt12000CodePoints) {
  std::string body;
  // This character takes three bytes in UTF-8, so the body has 12001 code points in 36003 bytes.
  // Cutting by code points leaves 36000 bytes and never splits a character.
  for (int i = 0; i < 12001; ++i) body += "字";
  site_state("Acme/app", "safe");
  github("Acme/app", Reply::ok(release_text(SortedJson::array({asset("Acme/app", "app.msi")}), body)));
  auto info = call("Acme/app");
  ASSERT_TRUE(info) << info.error().text;
  EXPECT_EQ(info->notes.size(), 12000u * 3);

  must(lock_state(cache_))->entries.clear();
  // Notes and date are optional: null or a number in their place becomes empty text and does not
  // fail the release.
  github("Acme/app", Reply::ok(SortedJson{{"tag_name", "v1"}, {"body", nullptr}, {"published_at", 5},
                                    {"assets", SortedJson::array({asset("Acme/app", "app.msi")})}}
                                   .dump()));
  info = call("Acme/app");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->notes, "");
  EXPECT_EQ(info->published, "");
}

TEST_F(ReleaseTest, ReusesAnswersFor299SecondsAndServesDownloadsFor899) {
  site_state("Acme/app", "safe");
  github("Acme/app", Reply::ok(release_text(SortedJson::array({asset("Acme/app", "app.msi")}))));
  ASSERT_TRUE(call("Acme/app"));
  ASSERT_EQ(github_requests("Acme/app"), 1u);

  // At an age of 299 s the entry is still reused; one more second makes it 300 s and GitHub is
  // asked again. That second answer restarts the age at zero.
  advance(299s);
  ASSERT_TRUE(call("Acme/app"));
  EXPECT_EQ(github_requests("Acme/app"), 1u) << "answered from the cache";
  advance(1s);
  ASSERT_TRUE(call("Acme/app"));
  EXPECT_EQ(github_requests("Acme/app"), 2u) << "300 s after storing: asked again";

  // The entry was stored again just now.
  advance(899s);
  // The download lookup accepts older entries than a call does: 899 s still passes, and 900 s is
  // refused with a request to reopen the details.
  auto fresh = lookup_release_cache(cache_, "Acme/app");
  ASSERT_TRUE(fresh) << fresh.error().text;
  EXPECT_EQ(fresh->assets.at(0).name, "app.msi");
  advance(1s);
  auto stale = lookup_release_cache(cache_, "Acme/app");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().text, "请重新打开软件详情，确认最新版本后再试");
  EXPECT_FALSE(lookup_release_cache(cache_, "acme/app"));
  EXPECT_FALSE(lookup_release_cache(cache_, "@zarnix"));
}

TEST_F(ReleaseTest, HeldAnswerIsReusedButNeverLetsADownloadThrough) {
  // Acme/app has no manifest, so a 404 from the site is enough to hold it.
  site("Acme/app", Reply::status_only(404));
  github("Acme/app", Reply::ok(release_text(SortedJson::array({asset("Acme/app", "app.msi")}))));
  ASSERT_TRUE(call("Acme/app"));
  advance(200s);
  auto again = call("Acme/app");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->held);
  // The count stays at one because 200 s is within the reuse limit, so the held answer itself was
  // cached.
  EXPECT_EQ(server_.count("GET", kSite, "/api/v1/apps/Acme/app"), 1u);
  // At 200 s the entry is far from the 900 s limit, so it is refused for being held and not for
  // its age.
  EXPECT_FALSE(lookup_release_cache(cache_, "Acme/app"));
}

TEST_F(ReleaseTest, CatalogueChangeDuringTheRequestsIsNotCached) {
  // Each round swaps the catalogue while GitHub is being asked.
  struct Case {
    std::string name;
    // In the second round the repository is still listed and only its manifest is new. Checking
    // that the name still exists would miss this, yet it changes how a 404 from the site is
    // judged.
    std::vector<SortedJson> apps_during;
  } cases[] = {
      {"app dropped", {curated_entry()}},
      {"became curated", {[] { SortedJson e = plain_entry(); e["manifest"] = "Main/app.json"; return e; }()}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The previous round's handler changed the catalogue, so it is reset here. The braces
      // release the lock before the call below needs the store.
      auto store = must(lock_state(store_));
      store->catalog.apps = {plain_entry(), curated_entry()};
    }
    site_state("Acme/app", "safe");
    // The change lands after the repository was looked up and before the answer could be stored.
    // The handler takes the store's lock itself, so release must not hold that lock while it waits
    // for GitHub.
    server_.route("GET", kApi, "/repos/Acme/app/releases/latest", [&](const test::RecordedRequest&) {
      // Runs on the server's thread, where an exception would end the process.
      if (auto store = lock_state(store_))
        (*store)->catalog.apps = c.apps_during;
      else
        ADD_FAILURE() << store.error().text;
      return Reply::ok(release_text(SortedJson::array({asset("Acme/app", "app.msi")})));
    });
    auto info = call("Acme/app");
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().text, "应用目录已更新，请重新打开详情");
    EXPECT_TRUE(must(lock_state(cache_))->entries.empty());
  }
}

TEST_F(ReleaseTest, RequestsRunTogether) {
  // Each side waits for the other to have arrived: sequential requests would
  // time the site out (unknown) or stall GitHub.
  std::atomic<int> arrived{0};
  // Waits at most 200 steps of 5 ms, about one second, so a side left alone gives up in the end
  // instead of hanging the test. The counter is atomic because both handlers may run at the same
  // time.
  auto meet = [&arrived] {
    ++arrived;
    for (int i = 0; i < 200 && arrived.load() < 2; ++i) std::this_thread::sleep_for(5ms);
  };
  server_.route("GET", kSite, "/api/v1/apps/Acme/app", [&](const test::RecordedRequest&) {
    meet();
    return Reply::ok(R"({"security":{"state":"safe"}})");
  });
  server_.route("GET", kApi, "/repos/Acme/app/releases/latest", [&](const test::RecordedRequest&) {
    meet();
    return Reply::ok(release_text(SortedJson::array({asset("Acme/app", "app.msi")})));
  });
  auto info = call("Acme/app");
  ASSERT_TRUE(info) << info.error().text;
  // Two arrivals in total mean that each host was asked once.
  EXPECT_EQ(arrived.load(), 2);
  EXPECT_EQ(info->status, "safe");
}

TEST(CatalogDownloadPick, RulesInOrder) {
  const std::string web = "github.com";
  // x64 and ARM64 both accept the file although its name states no architecture; x86 does not. A
  // manifest only has to be text, so an empty one still counts. Where a case changes the file name
  // it changes the address to match, so the result depends on the kind of file and not on a
  // mismatch between the two.
  struct Case {
    std::string name;
    std::function<void(SortedJson&)> change;
    std::string target;
    bool picked;
  } cases[] = {
      {"curated on x64", [](SortedJson&) {}, "x64", true},
      {"curated on ARM64", [](SortedJson&) {}, "ARM64", true},
      {"x86", [](SortedJson&) {}, "x86", false},
      {"no manifest", [](SortedJson& e) { e.erase("manifest"); }, "x64", false},
      {"manifest not text", [](SortedJson& e) { e["manifest"] = true; }, "x64", false},
      {"empty manifest text", [](SortedJson& e) { e["manifest"] = ""; }, "x64", true},
      {"no digest", [](SortedJson& e) { e["downloads"]["windows"].erase("digest"); }, "x64", false},
      {"digest with 63 digits", [](SortedJson& e) { e["downloads"]["windows"]["digest"] = "sha256:" + std::string(63, 'a'); }, "x64", false},
      {"size negative", [](SortedJson& e) { e["downloads"]["windows"]["size"] = -1; }, "x64", false},
      {"size text", [](SortedJson& e) { e["downloads"]["windows"]["size"] = "4096"; }, "x64", false},
      {"url of another repository", [](SortedJson& e) { e["downloads"]["windows"]["url"] = "https://github.com/Other/x/releases/download/v1/curated-setup.exe"; }, "x64", false},
      {"not a Windows file", [](SortedJson& e) { e["downloads"]["windows"]["name"] = "curated.dmg"; e["downloads"]["windows"]["url"] = "https://github.com/Acme/curated/releases/download/v9.0/curated.dmg"; }, "x64", false},
      {"plain zip counts as confirmed", [](SortedJson& e) { e["downloads"]["windows"]["name"] = "c.zip"; e["downloads"]["windows"]["url"] = "https://github.com/Acme/curated/releases/download/v9.0/c.zip"; }, "x64", true},
      {"version null", [](SortedJson& e) { e["version"] = nullptr; }, "x64", false},
  };
  for (auto& c : cases) {
    // Each case starts from a new entry, so a change made by one cannot carry over to the next.
    SortedJson entry = curated_entry();
    c.change(entry);
    auto picked = pick_catalog_download(entry, c.target, web);
    EXPECT_EQ(picked.has_value(), c.picked) << c.name;
    // The exact contents are compared only for the unchanged entry, since other cases that are
    // picked may carry a different file.
    if (picked && c.name == "curated on x64") {
      EXPECT_EQ(picked->version, "v9.0");
      EXPECT_EQ(picked->asset, (Asset{"curated-setup.exe", 4096, kDigest,
                                      "https://github.com/Acme/curated/releases/download/v9.0/curated-setup.exe"}));
    }
  }
}

}  // namespace
}  // namespace zarnix::release
