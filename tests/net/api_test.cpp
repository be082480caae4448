/*
 * Checks what a caller of the API client gets back and what the server sees: the headers sent, the
 * redirects followed, and the fixed text that fetch_checked makes of each failure. The fixture
 * starts a fake server, takes its settings and builds a client from them. A test then scripts a
 * reply with route, fetches the matching url, and compares the body, the error text or the
 * requests the server recorded. Setting a route again for the same method, host and path replaces
 * the earlier reply, and the loops over case tables depend on that.
 */
#include "net/api.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_server.h"

namespace zarnix::net {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::Piece;
using test::Reply;

// GoogleTest builds a new fixture for each test, so routes, recorded requests and pooled
// connections don't carry over from one test to another.
class ApiTest : public ::testing::Test {
 protected:
  // The order of these members matters: settings is read from the running server and api is built
  // from settings. Destruction runs the other way, so the client goes before the server it talks
  // to.
  FakeServer server;
  Settings settings = server.settings();
  Client api = api_client(settings).value();

  std::string url(std::string_view host, std::string_view path) { return server.url(host, path); }

  // A client like api with a short read limit, so stalls show in milliseconds.
  Client api_with_read_limit(milliseconds limit) {
    // Starting from the real options keeps the redirect policy and the https rule in force; only
    // the read limit differs from api.
    ClientOptions o = api_client_options(settings);
    o.read_timeout = limit;
    return Client::create(std::move(o)).value();
  }
};

TEST_F(ApiTest, RealLimits) {
  ClientOptions o = api_client_options(settings);
  EXPECT_EQ(o.user_agent, "Zarnix/0.2.5");
  EXPECT_EQ(o.connect_timeout, milliseconds(10'000));
  EXPECT_EQ(o.read_timeout, milliseconds(30'000));
  EXPECT_TRUE(o.https_only);
  // This shows only that a policy is set. What it lets through is tested by the redirect tests
  // below.
  EXPECT_TRUE(o.redirect_policy);
  EXPECT_EQ(kFetchCheckedTimeout, milliseconds(25'000));
  // 10 * 1024 * 1024, written out so that a change of the constant fails here.
  EXPECT_EQ(kBodyLimit, 10'485'760u);
}

TEST_F(ApiTest, SendsOnlyTheClientsOwnHeaders) {
  server.route("GET", "api.github.com", "/x", Reply::ok("{}"));
  ASSERT_EQ(fetch_checked(api, url("api.github.com", "/x")).value(), "{}");
  auto requests = server.requests();
  // Fatal on purpose, as the next lines index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("user-agent"), "Zarnix/0.2.5");
  for (const auto& [name, value] : requests[0].headers) {
    // A closed list: a header added by the client or by curl beyond these three fails the test.
    EXPECT_TRUE(name == "Host" || name == "User-Agent" || name == "Accept") << name << ": " << value;
  }
}

// A chain hop0 -> hop1 -> ... -> hopN (200) spread over all seven hosts.
TEST_F(ApiTest, FollowsAtMostFiveRedirects) {
  const Hosts& h = settings.hosts;
  const std::vector<std::string> hosts{h.github_web,          h.github_api,   h.github_raw,
                                       h.github_objects,      h.github_release_assets,
                                       h.catalog_site,        "www." + h.catalog_site};
  // Five is the last count that passes and six the first that fails; zero covers a plain answer
  // without a hop.
  for (int redirects : {0, 1, 5, 6}) {
    SCOPED_TRACE(redirects);
    std::string prefix = "/chain" + std::to_string(redirects) + "/";
    auto hop_url = [&](int i) { return url(hosts[i % hosts.size()], prefix + std::to_string(i)); };
    for (int i = 0; i < redirects; ++i)
      server.route("GET", hosts[i % hosts.size()], prefix + std::to_string(i),
                   Reply::redirect(302, hop_url(i + 1)));
    server.route("GET", hosts[redirects % hosts.size()], prefix + std::to_string(redirects),
                 Reply::ok("end of chain"));

    auto body = fetch_checked(api, hop_url(0));
    if (redirects <= 5) {
      EXPECT_EQ(body.value(), "end of chain");
    } else {
      EXPECT_EQ(body.error().text, kConnectFailed);
      // fetch_checked reports only the general text, so the chain is sent again through the client
      // itself to see the kind and text underneath.
      auto sent = api.send({.url = hop_url(0)});
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error().kind, FailureKind::redirect);
      EXPECT_EQ(sent.error().text, kRedirectUntrusted);
      // The refused sixth hop is never requested.
      EXPECT_EQ(server.count("GET", hosts[6 % hosts.size()], prefix + "6"), 0u);
    }
  }
}

TEST_F(ApiTest, RedirectTargetsOutsideTheAllowedHostsAreRefused) {
  struct Case {
    std::string location;
    bool follows;
  };
  const std::vector<Case> cases{
      {"http://github.com/next", false},           // not https
      {"ftp://github.com/next", false},
      {"https://evil.github.com/next", false},     // a sub-domain is another host
      {"https://github.com.evil.example/next", false},
      {"https://avatars.githubusercontent.com/next", false},  // a GitHub host, not one of the seven
      {"https://www.github.com/next", false},      // "www." only for the catalogue site
      {"https://u:p@github.com/next", false},      // credentials, even empty ones
      {"https://@github.com/next", false},
      {"https://www.palmcat.app/next", true},
      {"https://GitHub.COM/next", true},           // hosts compare in lower case
      {"/next", true},                             // relative: same host
      {"https://release-assets.githubusercontent.com/next", true},
  };
  // Answers on whichever host is asked, so a target followed by mistake would return "followed"
  // instead of failing for want of a route.
  server.route("GET", "*", "/next", Reply::ok("followed"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    server.route("GET", "github.com", "/start", Reply::redirect(302, c.location));
    auto body = fetch_checked(api, url("github.com", "/start"));
    if (c.follows) {
      EXPECT_EQ(body.value(), "followed");
    } else {
      EXPECT_EQ(body.error().text, kConnectFailed);
    }
  }
  // A second check, from the server's side: a forbidden hop would show here even if the caller
  // still got an error. Both spellings of github.com are accepted, so the test doesn't depend on
  // the case of the Host header.
  for (const auto& r : server.requests()) {
    if (r.path != "/next") continue;
    EXPECT_TRUE(r.host == "www.palmcat.app" || r.host == "github.com" || r.host == "GitHub.COM" ||
                r.host == "release-assets.githubusercontent.com")
        << r.host;
  }
}

TEST_F(ApiTest, MovedThenOkAnswersTheSecondBody) {
  server.route("GET", "raw.githubusercontent.com", "/old",
               Reply::redirect(301, url("objects.githubusercontent.com", "/new")).with_header("X", "y"));
  server.route("GET", "objects.githubusercontent.com", "/new", Reply::ok("second body"));
  EXPECT_EQ(fetch_checked(api, url("raw.githubusercontent.com", "/old")).value(), "second body");
}

TEST_F(ApiTest, StatusTexts) {
  // 201 and 204 are in the table because only 200 counts as an answer here, not the whole 2xx
  // range.
  const std::vector<std::pair<int, std::string>> cases{
      {403, "接口访问受限，请稍后重试"},
      {429, "接口访问受限，请稍后重试"},
      {404, "未找到公开的正式版本"},
      {500, "服务暂不可用（HTTP 500）"},
      {201, "服务暂不可用（HTTP 201）"},
      {204, "服务暂不可用（HTTP 204）"},
      {302, "服务暂不可用（HTTP 302）"},  // a redirect without Location is an answer
      {503, "服务暂不可用（HTTP 503）"},
  };
  for (const auto& [status, text] : cases) {
    SCOPED_TRACE(status);
    std::string path = "/status/" + std::to_string(status);
    server.route("GET", "api.github.com", path, Reply{.status = status, .body = {{"{}"}}});
    EXPECT_EQ(fetch_checked(api, url("api.github.com", path)).error().text, text);
  }
}

TEST_F(ApiTest, BodyLimitIsTenMebibytes) {
  struct Case {
    std::string name;
    Reply reply;
    bool accepted;
  };
  const std::string exact(kBodyLimit, 'a');
  std::vector<Case> cases;
  cases.push_back({"exactly the limit", Reply::ok(exact), true});
  cases.push_back({"one byte more", Reply::ok(exact + "a"), false});
  // The extra byte comes 20 ms after a piece that just fits, so the limit has to hold for the
  // running total and not for a single piece.
  cases.push_back({"one byte more, last piece", Reply{.body = {{exact}, {"a", 20ms}}}, false});
  // A chunked reply declares no length in advance, so the size can be judged only by counting what
  // arrives.
  cases.push_back({"exactly the limit, chunked",
                   Reply{.body = {{exact.substr(0, 1000)}, {exact.substr(1000), 5ms}}, .chunked = true},
                   true});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("GET", "github.com", "/big", c.reply);
    auto body = fetch_checked(api, url("github.com", "/big"));
    if (c.accepted) {
      ASSERT_TRUE(body) << body.error().text;
      EXPECT_EQ(body->size(), kBodyLimit);
    } else {
      EXPECT_EQ(body.error().text, kBodyTooLarge);
    }
  }
}

TEST_F(ApiTest, BodyMustBeUtf8) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    std::optional<std::string> text;  // none: refused
  };
  // E4 B8 AD is one character. Split as E4 B8 and AD it must pass, so pieces can't be judged one
  // at a time; E4 B8 with nothing after it must fail, so the end of the body needs a check too. An
  // empty body is valid text.
  const std::vector<Case> cases{
      {"invalid last byte", {{"{\"a\":\"\xE4\xB8\xAD\xE6\x96\x87\"}\xFF"}}, std::nullopt},
      {"truncated at the end", {{"\xE4\xB8"}}, std::nullopt},
      {"character split over two pieces", {{"\xE4\xB8"}, {"\xAD", 10ms}}, "\xE4\xB8\xAD"},
      {"byte-order mark kept", {{bom + "{}"}}, bom + "{}"},
      {"empty", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("GET", "raw.githubusercontent.com", "/text", Reply{.body = c.pieces});
    auto body = fetch_checked(api, url("raw.githubusercontent.com", "/text"));
    if (c.text) {
      EXPECT_EQ(body.value(), *c.text);
    } else {
      EXPECT_EQ(body.error().text, kBodyNotUtf8);
    }
  }
}

TEST_F(ApiTest, BrokenOrSilentServersFailToConnect) {
  struct Case {
    std::string name;
    Reply reply;
  };
  const std::vector<Case> cases{
      {"stalls after its headers", Reply{.content_length = 10, .end = Reply::End::hang}},
      {"stalls mid-body", Reply{.body = {{"half"}}, .content_length = 10, .end = Reply::End::hang}},
      {"never answers", Reply{.hang_before_head = true}},
      {"drops the connection mid-body",
       Reply{.body = {{"half"}}, .content_length = 10, .end = Reply::End::close}},
      {"drops a chunked body", Reply{.body = {{"half"}}, .chunked = true, .end = Reply::End::close}},
  };
  // The replies that hang end after 150 ms instead of the 30 seconds of the real read limit.
  Client client = api_with_read_limit(milliseconds(150));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("GET", "api.github.com", "/broken", c.reply);
    EXPECT_EQ(fetch_checked(client, url("api.github.com", "/broken")).error().text, kConnectFailed);
  }
}

TEST_F(ApiTest, TotalLimitCoversTheWholeBody) {
  // Every piece comes well within the read limit, but the whole takes longer
  // than the total limit.
  std::vector<Piece> trickle;
  // 40 pieces 20 ms apart take about 800 ms: four times the total limit of 200 ms, yet each gap is
  // far below the read limit.
  for (int i = 0; i < 40; ++i) trickle.push_back({"x", 20ms});
  server.route("GET", "api.github.com", "/trickle", Reply{.body = trickle});
  EXPECT_EQ(fetch_checked(api, url("api.github.com", "/trickle"), milliseconds(200)).error().text,
            kConnectFailed);
  // The same trickle within a generous limit is fine: the read limit is per piece.
  Client client = api_with_read_limit(milliseconds(500));
  // The read limit of 500 ms is still shorter than the 800 ms of the whole body, so a limit that
  // didn't start afresh with each piece would fail here.
  EXPECT_EQ(fetch_checked(client, url("api.github.com", "/trickle")).value(), std::string(40, 'x'));
}

TEST_F(ApiTest, ManyThreadsShareOneClient) {
  server.route("GET", "api.github.com", "/shared", Reply{.body = {{"a"}, {"b", 10ms}}});
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own element and the vector never moves
  // its storage.
  std::vector<std::string> results(24);
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      Client copy = api;
      // value_or rather than value(): an exception leaving a thread would end the whole test
      // program.
      results[i] = fetch_checked(copy, url("api.github.com", "/shared")).value_or("failed");
    });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "ab");
}

TEST_F(ApiTest, ClientWithoutTheTestCaRefusesTheServer) {
  Settings untrusted = settings;
  // Without the test CA the server's certificate can't be verified, so the TLS handshake fails
  // before a request is sent; the count of zero below confirms it.
  untrusted.ca_file.clear();
  Client client = api_client(untrusted).value();
  server.route("GET", "github.com", "/x", Reply::ok("secret"));
  EXPECT_EQ(fetch_checked(client, url("github.com", "/x")).error().text, kConnectFailed);
  EXPECT_EQ(server.count("GET", "github.com", "/x"), 0u);
}

TEST(ApiClient, UnreadableCaFileIsABuildFailure) {
  Settings s;
  s.ca_file = "/nonexistent/ca.pem";
  auto client = api_client(s);
  ASSERT_FALSE(client);
  // The failure comes from building the client, not from its first request, and its text must name
  // the path so that a wrong setting can be found.
  EXPECT_NE(client.error().text.find("/nonexistent/ca.pem"), std::string::npos);
}

}  // namespace
}  // namespace zarnix::net
