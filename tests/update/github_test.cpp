#include "update/github/github.h"

#include <gtest/gtest.h>

#include <functional>

#include "fixtures.h"
#include "net/api.h"
#include "support/deep_json.h"
#include "support/fake_server.h"
#include "update/mirror/mirror.h"

namespace zarnix::update::github {
namespace {

using nlohmann::ordered_json;
using testing::kSha256;

const std::string kInstallerUrl =
    "https://github.com/Tolvar-QX-ent/Zarnix/releases/download/v0.3.0/Zarnix-0.3.0-windows-x64-Setup.exe";

ordered_json installer_asset(std::uint64_t size = 4096) {
  return {{"name", "Zarnix-0.3.0-windows-x64-Setup.exe"},
          {"size", size},
          {"digest", "sha256:" + std::string(kSha256)},
          {"browser_download_url", kInstallerUrl}};
}

ordered_json release_json() {
  return {{"tag_name", "v0.3.0"},
          {"draft", false},
          {"prerelease", false},
          {"published_at", "2026-05-01T08:00:00Z"},
          {"body", "## 更新内容\n- **修复** `日志`\n## SHA256\n" + std::string(kSha256)},
          {"author", {{"login", "someone"}}},
          {"assets", ordered_json::array({{{"name", "Zarnix-0.3.0-macos-x64.dmg"},
                                           {"size", 9000},
                                           {"digest", nullptr},
                                           {"browser_download_url", "https://github.com/x"}},
                                          installer_asset()})}};
}

TEST(CheckGithubUpdateTest, ReadsTheInstallerOfTheRelease) {
  auto got = check_github_update(release_json().dump(), "windows-x64", Hosts{});
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, testing::offer());
}

TEST(CheckGithubUpdateTest, RefusesReleasesThatBreakARule) {
  auto edit = [](auto change) {
    ordered_json r = release_json();
    change(r);
    return r.dump();
  };
  auto with_installer = [&](auto change) {
    return edit([&](ordered_json& r) { change(r["assets"][1]); });
  };
  struct Case {
    const char* what;
    std::string body;
    bool accepted;
  } cases[] = {
      {"body null", edit([](ordered_json& r) { r["body"] = nullptr; }), true},
      {"body absent", edit([](ordered_json& r) { r.erase("body"); }), true},
      {"size 1024", with_installer([](ordered_json& a) { a["size"] = 1024; }), true},
      {"size 256 MiB", with_installer([](ordered_json& a) { a["size"] = 268'435'456; }), true},
      {"size 1023", with_installer([](ordered_json& a) { a["size"] = 1023; }), false},
      {"size 256 MiB + 1", with_installer([](ordered_json& a) { a["size"] = 268'435'457; }), false},
      {"a draft", edit([](ordered_json& r) { r["draft"] = true; }), false},
      {"a pre-release", edit([](ordered_json& r) { r["prerelease"] = true; }), false},
      {"draft missing", edit([](ordered_json& r) { r.erase("draft"); }), false},
      {"draft as text", edit([](ordered_json& r) { r["draft"] = "false"; }), false},
      {"tag without v", edit([](ordered_json& r) { r["tag_name"] = "0.3.0"; }), false},
      {"tag V", edit([](ordered_json& r) { r["tag_name"] = "V0.3.0"; }), false},
      {"pre-release tag", edit([](ordered_json& r) {
         r["tag_name"] = "v0.3.0-beta.1";
         r["assets"][1]["name"] = "Zarnix-0.3.0-beta.1-windows-x64-Setup.exe";
         r["assets"][1]["browser_download_url"] =
             "https://github.com/Tolvar-QX-ent/Zarnix/releases/download/v0.3.0-beta.1/"
             "Zarnix-0.3.0-beta.1-windows-x64-Setup.exe";
       }), false},
      {"published_at not a time", edit([](ordered_json& r) { r["published_at"] = "yesterday"; }), false},
      {"body a number", edit([](ordered_json& r) { r["body"] = 3; }), false},
      {"assets missing", edit([](ordered_json& r) { r.erase("assets"); }), false},
      {"a bad asset", edit([](ordered_json& r) { r["assets"].push_back({{"name", "x"}}); }), false},
      {"installer twice", edit([](ordered_json& r) { r["assets"].push_back(installer_asset()); }), false},
      {"installer missing", edit([](ordered_json& r) { r["assets"].erase(1); }), false},
      {"name in other case", with_installer([](ordered_json& a) { a["name"] = "zarnix-0.3.0-windows-x64-Setup.exe"; }), false},
      {"url of another repository", with_installer([](ordered_json& a) {
         a["browser_download_url"] =
             "https://github.com/Other/Zarnix/releases/download/v0.3.0/Zarnix-0.3.0-windows-x64-Setup.exe";
       }), false},
      {"url with a query", with_installer([](ordered_json& a) { a["browser_download_url"] = kInstallerUrl + "?x=1"; }), false},
      {"digest null", with_installer([](ordered_json& a) { a["digest"] = nullptr; }), false},
      {"digest sha512", with_installer([](ordered_json& a) { a["digest"] = "sha512:" + std::string(128, 'a'); }), false},
      {"digest upper case", with_installer([](ordered_json& a) {
         std::string upper = kSha256;
         for (char& c : upper) c = static_cast<char>(std::toupper(c));
         a["digest"] = "sha256:" + upper;
       }), false},
      {"digest without prefix", with_installer([](ordered_json& a) { a["digest"] = std::string(kSha256); }), false},
      {"not JSON", "<html>", false},
      {"nested far too deep", zarnix::testing::with_deep_member(release_json().dump()), false},
      {"an array", "[]", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_github_update(c.body, "windows-x64", Hosts{}).has_value(), c.accepted) << c.what;
  std::string doubled = release_json().dump();
  doubled.insert(1, R"("draft":true,)");
  EXPECT_FALSE(check_github_update(doubled, "windows-x64", Hosts{})) << "a key twice";
}

// Every rule on where a request may go refuses a user part, even an empty one
// (curl would send "Authorization: Basic Og=="), and any port.
TEST(AddressRulesTest, NoUserPartAndNoPortUnderAnyRule) {
  const Hosts hosts;
  struct Rule {
    const char* name;
    std::string host;  // one the rule accepts
    std::function<bool(const net::Url&)> accepts;
  };
  const std::vector<Rule> rules{
      {"api redirect", hosts.github_web,
       [policy = net::api_redirect_policy(hosts)](const net::Url& u) {
         return policy(std::vector<std::string>{"https://github.com/start"}, u).has_value();
       }},
      {"update redirect", hosts.github_objects,
       [policy = update_redirect_policy(hosts)](const net::Url& u) {
         return policy(std::vector<std::string>{kInstallerUrl}, u).has_value();
       }},
      {"installer redirect", hosts.modelscope_lfs,
       [policy = mirror::installer_redirect_policy(hosts)](const net::Url& u) {
         return policy(std::vector<std::string>{"https://www.modelscope.cn/x"}, u).has_value();
       }},
      {"trusted mirror", hosts.modelscope_web,
       [&hosts](const net::Url& u) { return mirror::is_trusted_mirror_url(u, hosts); }},
  };
  struct Form {
    std::string before, after;  // around the host
    bool accepted;
  };
  const std::vector<Form> forms{
      {"https://", "/x", true},
      {"https://@", "/x", false},
      {"https://:@", "/x", false},
      {"https://u@", "/x", false},
      {"https://:p@", "/x", false},
      {"https://u:p@", "/x", false},
      {"https://", ":443/x", false},
      {"https://", ":8443/x", false},
      {"https://u:p@", ":8443/x", false},
      {"http://", "/x", false},
  };
  for (const Rule& rule : rules) {
    for (const Form& form : forms) {
      const std::string address = form.before + rule.host + form.after;
      auto url = net::parse_url(address);
      ASSERT_TRUE(url) << address;
      EXPECT_EQ(rule.accepts(*url), form.accepted) << rule.name << ": " << address;
    }
  }
}

TEST(UpdateRedirectPolicyTest, OnlyFromTheWebHostToTheStorageHosts) {
  auto policy = update_redirect_policy(Hosts{});
  const std::string web = kInstallerUrl;
  const std::string objects = "https://objects.githubusercontent.com/o";
  struct Case {
    const char* what;
    std::vector<std::string> requested;
    const char* next;
    bool follow;
  } cases[] = {
      {"web to objects", {web}, "https://objects.githubusercontent.com/o", true},
      {"web to release assets", {web}, "https://release-assets.githubusercontent.com/o", true},
      {"fourth redirect", {web, objects, objects, objects}, "https://objects.githubusercontent.com/o", true},
      {"fifth redirect", {web, objects, objects, objects, objects}, "https://objects.githubusercontent.com/o", false},
      {"from the API host", {"https://api.github.com/repos/x"}, "https://objects.githubusercontent.com/o", false},
      {"back to the web host", {web}, "https://github.com/other", false},
      {"http", {web}, "http://objects.githubusercontent.com/o", false},
      {"a port", {web}, "https://objects.githubusercontent.com:443/o", false},
      {"a user", {web}, "https://u@objects.githubusercontent.com/o", false},
      {"a password", {web}, "https://u:p@objects.githubusercontent.com/o", false},
      {"a sub-domain", {web}, "https://x.objects.githubusercontent.com/o", false},
  };
  for (const auto& c : cases) {
    auto next = net::parse_url(c.next);
    ASSERT_TRUE(next) << c.what;
    EXPECT_EQ(policy(c.requested, *next).has_value(), c.follow) << c.what;
  }
}

TEST(FetchLatestGithubReleaseTest, AsksTheApiForTheLatestRelease) {
  test::FakeServer server;
  server.route("GET", "api.github.com", "/repos/Tolvar-QX-ent/Zarnix/releases/latest",
               test::Reply::ok(release_json().dump()));
  auto got = fetch_latest_github_release(server.settings());
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, testing::offer());
  auto sent = server.requests().at(0);
  EXPECT_EQ(sent.header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(sent.header("User-Agent"), "Zarnix/0.2.5");
}

TEST(FetchLatestGithubReleaseTest, FailsOnAnythingButAReadable200) {
  struct Case {
    const char* what;
    test::Reply reply;
  } cases[] = {
      {"404", test::Reply::status_only(404)},
      {"201", test::Reply::ok(release_json().dump()).with_header("X-Status", "created")},
      {"redirect to storage", test::Reply::redirect(302, "https://objects.githubusercontent.com/r")},
      {"not UTF-8", test::Reply::ok("\xff")},
  };
  cases[1].reply.status = 201;
  for (auto& c : cases) {
    test::FakeServer server;
    server.route("GET", "api.github.com", "/repos/Tolvar-QX-ent/Zarnix/releases/latest", c.reply);
    server.route("GET", "objects.githubusercontent.com", "/r", test::Reply::ok(release_json().dump()));
    EXPECT_FALSE(fetch_latest_github_release(server.settings())) << c.what;
  }
}

TEST(RequestGithubInstallerTest, FollowsGithubsRedirectsToStorageOnly) {
  auto hops = [](int redirects, const std::string& last_host) {
    test::FakeServer server;
    std::string path = "/Tolvar-QX-ent/Zarnix/releases/download/v0.3.0/Zarnix-0.3.0-windows-x64-Setup.exe";
    server.route("GET", "github.com", path,
                 test::Reply::redirect(302, "https://objects.githubusercontent.com/h/1"));
    for (int i = 1; i < redirects; ++i) {
      std::string host = i + 1 == redirects ? last_host : "objects.githubusercontent.com";
      server.route("GET", "objects.githubusercontent.com", "/h/" + std::to_string(i),
                   test::Reply::redirect(302, "https://" + host + "/h/" + std::to_string(i + 1)));
    }
    server.route("GET", "*", "/h/" + std::to_string(redirects), test::Reply::ok("bytes"));
    release::Asset asset{"Zarnix-0.3.0-windows-x64-Setup.exe", 5, "sha256:" + std::string(kSha256),
                         kInstallerUrl};
    auto response = request_github_installer(server.settings(), asset);
    return response ? response->status() : -1;
  };
  EXPECT_EQ(hops(1, "objects.githubusercontent.com"), 200);
  EXPECT_EQ(hops(4, "release-assets.githubusercontent.com"), 200);
  EXPECT_EQ(hops(5, "objects.githubusercontent.com"), -1);
  EXPECT_EQ(hops(2, "github.com"), -1);
}

}  // namespace
}  // namespace zarnix::update::github
