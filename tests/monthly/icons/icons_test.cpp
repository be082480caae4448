/*
 * Follows an icon from repository name to stored WebP: a logo link is looked for in the README,
 * the owner's avatar is the fallback, the image is downloaded within a size limit, converted, and
 * kept in the monthly_icons table. The fixtures build on each other: IconNet points the clients at
 * a fake server, IconTask adds the routes of one repository, and MonthlyIcons adds a store with a
 * real database. Tests register routes before running the code, then often compare the server's
 * request log, because which requests were sent matters as much as the result.
 */
#include "monthly/icons/icons.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "monthly/monthly.h"
#include "net/api.h"
#include "support/fake_server.h"
#include "support/must.h"
#include "support/store_fixture.h"
#include "support/test_images.h"
#include "util/base64.h"

namespace zarnix::monthly {
namespace {

using test::FakeServer;
using test::Piece;
using test::Reply;
using zarnix::testing::CatalogFixture;
using zarnix::testing::ScratchDir;

constexpr const char* kRaw = "raw.githubusercontent.com";
constexpr const char* kWeb = "github.com";
constexpr const char* kAvatars = "avatars.githubusercontent.com";

// Every ASCII letter in the other case.
std::string other_case(std::string text) {
  // Characters that are not ASCII letters stay as they are: "Ab/c-1" becomes "aB/C-1". Repository
  // names spelled this way test where letter case counts.
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

TEST(IconReadme, FirstIconLikePathWins) {
  const Hosts hosts;
  // Full addresses must carry this exact spelling; the row with "owner/repo" finds nothing.
  const std::string R = "Owner/Repo";
  struct Case {
    std::string text;
    // Relative to the repository root, with branch, query and fragment dropped:
    // ".../Owner/Repo/dev/assets/logo.png" gives "assets/logo.png". In the last two rows, 191
    // letters plus the 9 characters of "/logo.png" make 200 and pass, while 206 are refused.
    std::optional<std::string> path;
  } cases[] = {
      {R"(<img src="./docs/logo-dark.png" width=80>)", "docs/logo-dark.png"},
      {"![icon](app_icon.webp)", "app_icon.webp"},
      {"<img src='/static/favicon.jpeg'>", "static/favicon.jpeg"},
      {"![](Assets/Logo.PNG#gh-dark-mode-only)", "Assets/Logo.PNG"},
      {"![](media/icon.png?raw=true)", "media/icon.png"},
      {"![](a_b-icon.x.png)", "a_b-icon.x.png"},
      {"(https://raw.githubusercontent.com/Owner/Repo/dev/assets/logo.png)", "assets/logo.png"},
      {"(https://github.com/Owner/Repo/blob/main/img/icon.png?raw=true)", "img/icon.png"},
      {"(https://github.com/Owner/Repo/raw/v2.0/img/icon.png)", "img/icon.png"},
      {"![](banner.png) ![](logo.png)", "logo.png"},
      {"![](logos.png)", std::nullopt},
      {"![](badge-icon.png)", std::nullopt},
      {"![](screenshot/icon.png)", std::nullopt},
      {"![](../icon.png)", std::nullopt},
      {"![](./../icon.png)", std::nullopt},
      {"![](icons/sponsors/logo.png)", std::nullopt},
      {"![](icon-donate.png)", std::nullopt},
      {"![](logo.svg)", std::nullopt},
      {"![](logo)", std::nullopt},
      {"![](//logo.png)", std::nullopt},
      {"![](img//logo.png)", std::nullopt},
      {"![](my logo.png)", std::nullopt},
      {"![](图标/logo.png)", std::nullopt},
      {"logo.png without any quote or bracket", std::nullopt},
      {"(https://raw.githubusercontent.com/owner/repo/main/logo.png)", std::nullopt},
      {"(https://raw.githubusercontent.com/Owner/Repo/main)", std::nullopt},
      {"(https://github.com/Owner/Repo/tree/main/logo.png)", std::nullopt},
      {"(https://example.com/logo.png)", std::nullopt},
      {"(" + std::string(197, 'a') + "/logo.png)", std::nullopt},
      {"(" + std::string(191, 'a') + "/logo.png)", std::string(191, 'a') + "/logo.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(find_readme_icon(R, c.text, hosts), c.path) << c.text;
}

TEST(IconAvatar, RedirectTargetIsReducedToTheIdentifier) {
  const std::string host = kAvatars;
  struct Case {
    const char* target;
    // Only the numeric identifier survives; the query is rebuilt as "s=96&v=4" whether or not the
    // target had one. An identifier that is empty or holds a letter gives no address.
    std::optional<std::string> url;
  } cases[] = {
      {"https://avatars.githubusercontent.com/u/123?v=4", "https://avatars.githubusercontent.com/u/123?s=96&v=4"},
      {"https://avatars.githubusercontent.com/u/9", "https://avatars.githubusercontent.com/u/9?s=96&v=4"},
      {"https://avatars.githubusercontent.com/u/?v=4", std::nullopt},
      {"https://avatars.githubusercontent.com/u/12a?v=4", std::nullopt},
      {"https://avatars.githubusercontent.com/u/1/2", std::nullopt},
      {"https://avatars.githubusercontent.com/in/1", std::nullopt},
      {"http://avatars.githubusercontent.com/u/1", std::nullopt},
      {"https://avatars.githubusercontent.com.evil.test/u/1", std::nullopt},
      {"https://elsewhere.test/u/1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_avatar_url(c.target, host), c.url) << c.target;
}

TEST(IconAvatar, ClientFollowsNoRedirects) {
  auto options = avatar_client_options(Settings{});
  EXPECT_EQ(options.user_agent, "Zarnix/0.2.5");
  EXPECT_TRUE(options.https_only);
  // The avatar step reads the Location header itself and checks its host first. A client that
  // followed redirects would contact the target before that check.
  EXPECT_FALSE(options.redirect_policy);
  AvatarClient lazy;
  const auto& first = lazy.get(Settings{});
  EXPECT_TRUE(first);
  // Comparing addresses, not contents, shows that the second call returns the same object instead
  // of building an equal one.
  EXPECT_EQ(&lazy.get(Settings{}), &first) << "built once";
}

// Gives the tests both clients and a server to answer them. Members are initialised in declaration
// order and each one uses those above it, so the order server, settings, api, fetch must be kept.
class IconNet : public ::testing::Test {
 protected:
  FakeServer server_;
  Settings settings_ = server_.settings();
  net::Client api_ = net::api_client(settings_).value();
  IconFetch fetch_{api_, net::Client::create(avatar_client_options(settings_)).value(),
                   settings_.hosts, {}};

  // The default timeout is generous, so a slow machine does not fail a test; the stalled download
  // passes a short one instead.
  std::optional<Bytes> download(const std::string& path, std::size_t limit, Overflow overflow,
                                std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return download_icon_image(api_, server_.url(kRaw, path), limit, overflow, timeout);
  }
};

TEST_F(IconNet, DownloadLimitsAndCuts) {
  server_.route("GET", kRaw, "/ten", Reply::ok("0123456789", "image/png"));
  // The limit of 7 used below falls inside the second piece: all 5 bytes of the first and 2 of the
  // second must be kept, giving "0123456".
  server_.route("GET", kRaw, "/pieces",
                Reply{.body = {{"01234", {}}, {"56789", std::chrono::milliseconds(20)}}});
  EXPECT_EQ(download("/ten", 10, Overflow::Refuse)->size(), 10u) << "equal to the limit";
  // With Refuse, one byte too many discards the whole body instead of shortening it.
  EXPECT_FALSE(download("/ten", 9, Overflow::Refuse));
  auto cut = download("/pieces", 7, Overflow::Cut);
  ASSERT_TRUE(cut);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cut->data()), cut->size()), "0123456");
}

TEST_F(IconNet, DownloadFailuresGiveNothing) {
  server_.route("GET", kRaw, "/missing", Reply::status_only(404));
  // The target of this redirect does answer, so the download fails because a redirect counts as a
  // failure, not because the image is absent.
  server_.route("GET", kRaw, "/moved", Reply::redirect(302, server_.url(kRaw, "/ten")));
  server_.route("GET", kRaw, "/ten", Reply::ok("0123456789"));
  // Ten bytes are announced and two sent. This reply then stays open, so only the timeout ends it,
  // while "/broken" closes early.
  server_.route("GET", kRaw, "/stall", Reply{.body = {{"01", {}}}, .content_length = 10,
                                              .end = Reply::End::hang});
  server_.route("GET", kRaw, "/broken", Reply{.body = {{"01", {}}}, .content_length = 10,
                                               .end = Reply::End::close});
  for (const char* path : {"/missing", "/moved", "/broken"})
    EXPECT_FALSE(download(path, 100, Overflow::Refuse)) << path;
  // Even with Cut, the two bytes that arrived before the timeout are not returned: cutting applies
  // to the limit, not to an interrupted transfer.
  EXPECT_FALSE(download("/stall", 100, Overflow::Cut, std::chrono::milliseconds(100)));
}

// Adds the routes for one repository: its README, and the two requests that lead to its owner's
// avatar.
class IconTask : public IconNet {
 protected:
  const std::string repo_ = "Owner/Repo";
  std::string base_ = "/Owner/Repo/HEAD";
  // A gradient, because an image of a single colour is rejected as blank.
  std::string png_ = test::encode_png(test::gradient(64, 64));

  void readme(std::string text) { server_.route("GET", kRaw, base_ + "/README.md", Reply::ok(std::move(text), "text/plain")); }
  // The avatar takes two steps: the web host answers with a redirect, then the image is requested
  // at the address rebuilt from it. Another location changes only the first step; the image route
  // stays registered.
  void avatar(std::string location = "https://avatars.githubusercontent.com/u/77?v=4") {
    server_.route("GET", kWeb, "/Owner.png?size=96", Reply::redirect(302, std::move(location)));
    server_.route("GET", kAvatars, "/u/77?s=96&v=4", Reply::ok(png_, "image/png"));
  }
  // Lists host and target in the order the server recorded them, so a comparison checks the
  // sequence as well as the set of requests.
  std::vector<std::string> asked() {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.host + r.target);
    return out;
  }
};

TEST_F(IconTask, LogoFromTheReadmeOnTheDefaultBranch) {
  // The link names the gh-pages branch, yet the file is served, and expected to be requested,
  // under HEAD.
  readme("# Repo\n<img src=\"https://raw.githubusercontent.com/Owner/Repo/gh-pages/art/logo.png\">\n");
  server_.route("GET", kRaw, base_ + "/art/logo.png", Reply::ok(png_, "image/png"));
  avatar();
  auto icon = fetch_icon_task(repo_, fetch_);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->first, repo_);
  // The source image is 64 pixels wide, so the result has been scaled up.
  EXPECT_EQ(test::decode_webp(icon->second)->width, 96u);
  // The avatar routes are registered too; their absence from this list shows that a good logo
  // makes the fallback unnecessary.
  EXPECT_EQ(asked(), (std::vector<std::string>{std::string(kRaw) + base_ + "/README.md",
                                               std::string(kRaw) + base_ + "/art/logo.png"}));
}

TEST_F(IconTask, ReadmeIsReadUpToItsLimit) {
  std::string link = "![](logo.png)";
  // The link is 13 bytes long, so 8179 spaces make its closing bracket byte 8192, the last one
  // read.
  std::string at_end = std::string(8192 - link.size(), ' ') + link;
  std::string beyond = std::string(8192, ' ') + link;
  server_.route("GET", kRaw, base_ + "/logo.png", Reply::ok(png_));
  avatar("https://elsewhere.test/u/77");  // no avatar to fall back on

  readme(at_end + std::string(50'000, '.'));
  EXPECT_TRUE(fetch_icon_task(repo_, fetch_)) << "a link ending at byte 8192 is read";
  readme(beyond);
  EXPECT_FALSE(fetch_icon_task(repo_, fetch_)) << "a link after the cut is not";
  // A character cut in half at the limit does not spoil the text before it.
  readme(std::string(8190 - link.size(), ' ') + link + " 中");
  EXPECT_TRUE(fetch_icon_task(repo_, fetch_));
}

TEST_F(IconTask, AvatarWhenTheLogoFails) {
  struct Case {
    std::optional<Reply> readme;
    // Left empty where the README gives no link, since no logo is requested then.
    std::optional<Reply> logo;
    const char* why;
  } cases[] = {
      {Reply::status_only(404), std::nullopt, "no README"},
      {Reply::ok("no images here"), std::nullopt, "no icon linked"},
      {Reply::ok("![](logo.png)"), Reply::status_only(404), "logo missing"},
      {Reply::ok("![](logo.png)"), Reply::ok(std::string(2'097'153, 'x')), "logo of 2 MiB and a byte"},
      {Reply::ok("![](logo.png)"), Reply::ok(test::encode_png(test::solid(64, 64, {9, 9, 9, 255}))), "blank logo"},
  };
  avatar();
  for (const auto& c : cases) {
    server_.route("GET", kRaw, base_ + "/README.md", *c.readme);
    if (c.logo) server_.route("GET", kRaw, base_ + "/logo.png", *c.logo);
    // The request log grows across the cases, so each case checks for an increase of one instead
    // of a total.
    std::size_t before = server_.count("GET", kAvatars, "/u/77");
    auto icon = fetch_icon_task(repo_, fetch_);
    EXPECT_TRUE(icon) << c.why;
    EXPECT_EQ(server_.count("GET", kAvatars, "/u/77"), before + 1) << c.why;
  }
  auto probe = server_.requests();
  // In this test only the avatar step contacts the web host, so this request carries the user
  // agent set in the avatar client's options.
  auto it = std::find_if(probe.begin(), probe.end(), [](const auto& r) { return r.host == kWeb; });
  ASSERT_NE(it, probe.end());
  EXPECT_EQ(it->header("user-agent"), "Zarnix/0.2.5");
}

TEST_F(IconTask, AvatarFailuresGiveNoIcon) {
  // A README without a link leaves the avatar as the only source, so each failure below ends with
  // no icon at all.
  readme("nothing");
  struct Case {
    Reply probe;
    // Set only where the redirect is acceptable and the image request itself has to fail. 131,073
    // bytes is one more than 128 KiB.
    std::optional<Reply> image;
    const char* why;
  } cases[] = {
      {Reply::redirect(302, "https://elsewhere.test/u/77?v=4"), std::nullopt, "another host"},
      {Reply::ok("not a redirect"), std::nullopt, "200"},
      {Reply::status_only(302), std::nullopt, "no location"},
      {Reply::redirect(302, "https://avatars.githubusercontent.com/u/77?v=4"), Reply::ok(std::string(131'073, 'x')), "avatar over 128 KiB"},
      {Reply::redirect(302, "https://avatars.githubusercontent.com/u/77?v=4"), Reply::status_only(404), "avatar missing"},
  };
  for (const auto& c : cases) {
    server_.route("GET", kWeb, "/Owner.png?size=96", c.probe);
    if (c.image) server_.route("GET", kAvatars, "/u/77?s=96&v=4", *c.image);
    EXPECT_FALSE(fetch_icon_task(repo_, fetch_)) << c.why;
  }
  IconFetch without = fetch_;
  // The working avatar routes are put back after this, so the missing client is the only reason
  // left for failure. The change is made on a copy and does not touch fetch_.
  without.avatar.reset();
  avatar();
  EXPECT_FALSE(fetch_icon_task(repo_, without)) << "no avatar client";
}

// ---- The command body ---------------------------------------------------------

class MonthlyIcons : public IconTask {
 protected:
  // Opens a database in the scratch directory, builds the store from the fixture's sources and
  // moves it into the shared state that the command locks.
  void SetUp() override {
    auto db = store::Database::open(dir_.db()).value();
    auto opened = store::open_store(std::move(db), fixture_.sources());
    ASSERT_TRUE(opened) << opened.error().text;
    *must(lock_state(store_)) = std::move(*opened);
    const auto& projects = builtin_issues().front().projects;
    // Nine valid names are one test's oversized request; the other tests use a few from the front.
    for (std::size_t i = 0; i < 9; ++i) featured_.push_back(projects[i].repo);
  }
  // The lock is held only during this call, so use the reference only while no command is running.
  store::Database& db() { return must(lock_state(store_))->connection; }
  // Serves a README logo for the repository.
  void serve_logo(const std::string& repo) {
    server_.route("GET", kRaw, "/" + repo + "/HEAD/README.md", Reply::ok("![](icon.png)"));
    server_.route("GET", kRaw, "/" + repo + "/HEAD/icon.png", Reply::ok(png_));
  }
  Result<std::map<std::string, std::string>> icons(std::vector<std::string> repos) {
    return monthly_icons(store_, repos, fetch_);
  }

  ScratchDir dir_;
  CatalogFixture fixture_;
  // Declared after dir_, so it is destroyed before the directory object whose path the database
  // was opened from.
  Shared<store::Store> store_;
  std::vector<std::string> featured_;
};

TEST_F(MonthlyIcons, RequestRules) {
  // An empty request is a success with an empty answer, not an invalid one.
  EXPECT_EQ(icons({}).value(), (std::map<std::string, std::string>{}));
  std::vector<std::string> nine(featured_.begin(), featured_.begin() + 9);
  // One bad entry fails the whole request, even beside a good one. A malformed name is invalid,
  // while a well-formed one outside the catalog is unknown; a catalog name in another letter case
  // also counts as unknown.
  struct Case {
    std::vector<std::string> repos;
    const char* failure;
  } cases[] = {
      {nine, kIconRequestInvalid},
      {{featured_[0], "no-slash"}, kIconRequestInvalid},
      {{featured_[0], "Acme/alpha"}, kIconRepoUnknown},
      {{other_case(featured_[0])}, kIconRepoUnknown},
  };
  for (const auto& c : cases) {
    auto result = icons(c.repos);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, c.failure);
  }
  EXPECT_TRUE(server_.requests().empty()) << "nothing is fetched";

  // The exception leaves while the guard is held, which makes the shared state unusable from then
  // on. The last check of this test sees that as the "unavailable" message.
  try {
    auto guard = lock_state(store_);
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(icons(nine).error().text, kIconRequestInvalid) << "judged before the store is read";
  EXPECT_EQ(icons({featured_[0]}).error().text, "数据暂时不可用");
}

TEST_F(MonthlyIcons, MadeOnceStoredAndAnsweredFromTheTable) {
  for (std::size_t i = 0; i < 2; ++i) serve_logo(featured_[i]);
  // featured_[2] has neither README nor avatar.
  auto first = icons({featured_[1], featured_[0], featured_[2], featured_[0]}).value();
  // Four entries go in, but the repeated one shares a key and the one without an icon is left out
  // without failing the command.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first.begin()->first, std::min(featured_[0], featured_[1])) << "keys in byte order";
  EXPECT_EQ(server_.count("GET", kRaw, "/" + featured_[0] + "/HEAD/README.md"), 1u)
      << "a repeated entry is fetched once";

  auto stored = read_cached_icon(db(), featured_[0]).value();
  ASSERT_TRUE(stored);
  // The table holds the raw WebP bytes; the answer carries them as base64.
  EXPECT_EQ(base64_encode(*stored), first.at(featured_[0]));
  auto any_case = read_cached_icon(db(), other_case(featured_[0])).value();
  EXPECT_EQ(any_case, stored) << "the table ignores letter case";

  // Taken after the first command, so that any request made by the second one shows up as a
  // difference.
  std::size_t sent = server_.requests().size();
  auto second = icons({featured_[0], featured_[1]}).value();
  EXPECT_EQ(second, (std::map<std::string, std::string>{{featured_[0], first.at(featured_[0])},
                                                        {featured_[1], first.at(featured_[1])}}));
  EXPECT_EQ(server_.requests().size(), sent) << "stored icons need no request";
}

TEST_F(MonthlyIcons, StoredIconIsFoundInAnyLetterCase) {
  // Bytes 1, 2, 3 are "AQID" in base64. They are no real image, so the test also shows that stored
  // bytes are returned without being decoded.
  const std::byte webp[] = {std::byte{1}, std::byte{2}, std::byte{3}};
  ASSERT_TRUE(db().execute("INSERT INTO monthly_icons(repo,webp) VALUES(?1,?2)",
                           {std::string_view(other_case(featured_[3])), std::span<const std::byte>(webp)}));
  auto found = icons({featured_[3]}).value();
  // The row was stored under the swapped spelling, but the answer uses the spelling of the request
  // as its key.
  EXPECT_EQ(found, (std::map<std::string, std::string>{{featured_[3], "AQID"}}));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(MonthlyIcons, TasksRunTogetherWithTheStoreReleased) {
  std::mutex mutex;
  std::condition_variable all_in;
  int arrived = 0;
  bool together = true;
  bool store_free = false;
  for (std::size_t i = 0; i < 3; ++i) {
    server_.route("GET", kRaw, "/" + featured_[i] + "/HEAD/README.md", [&](const test::RecordedRequest&) {
      std::unique_lock lock(mutex);
      // The first two handlers wait for the third. If the tasks ran one after another, the first
      // would wait its full five seconds and clear together.
      if (++arrived == 3) {
        // The command waits for its tasks now; the store must be free meanwhile.
        auto probe = std::async(std::launch::async, [&] { return lock_state(store_).has_value(); });
        // The lock is tried on another thread, and get() is called only once the result is ready;
        // a store still locked after five seconds leaves store_free false.
        store_free = probe.wait_for(std::chrono::seconds(5)) == std::future_status::ready && probe.get();
        all_in.notify_all();
      } else {
        // Waiting releases the mutex, which lets the other handlers in to raise the count. The
        // predicate ignores wake-ups that come before all three have arrived.
        if (!all_in.wait_for(lock, std::chrono::seconds(5), [&] { return arrived == 3; }))
          together = false;
      }
      // No avatar route exists either, so the command succeeds with an empty answer.
      return Reply::status_only(404);
    });
  }
  auto result = icons({featured_[0], featured_[1], featured_[2]});
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->empty());
  EXPECT_TRUE(together) << "the three READMEs were asked for at the same time";
  EXPECT_TRUE(store_free);
}

TEST_F(MonthlyIcons, FailedWriteFailsTheCommand) {
  serve_logo(featured_[0]);
  // The download and conversion succeed, and only the insert is aborted. The finished icon is not
  // returned; the trigger's text becomes the command's error.
  ASSERT_TRUE(db().execute_batch(
      "CREATE TRIGGER refuse BEFORE INSERT ON monthly_icons BEGIN SELECT RAISE(ABORT,'disk is full'); END;"));
  auto result = icons({featured_[0]});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "disk is full");
}

}  // namespace
}  // namespace zarnix::monthly
