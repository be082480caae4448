/*
 * Drives the HTTP client directly, below the fixed texts of the API layer, and tells failures
 * apart by their FailureKind. Options go into Client::create; send returns once the headers are
 * in, and next_chunk then pulls the body until an empty piece marks its end. A request can
 * therefore fail at two points, in send or while reading, and many tests check which one it is.
 * Besides the results, the tests compare the requests and connections the fake server counted, to
 * show that nothing extra was sent and when a connection was used again. The address tests at the
 * end partly need no server, as they call parse_url, is_plain_https and with_query alone.
 */
#include "net/http.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "net/api.h"
#include "support/fake_server.h"

namespace zarnix::net {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::Piece;
using test::Reply;

// Reads the whole body, or the error that ended it.
Result<std::string> read_all(Response& r, size_t* largest_piece = nullptr) {
  std::string out;
  // An empty piece is the end, not a pause. An error discards what was read so far, so a caller
  // can't take half a body for a whole one.
  for (;;) {
    auto chunk = r.next_chunk();
    if (!chunk) return std::unexpected(chunk.error());
    if (chunk->empty()) return out;
    // Only ever raised, so the caller has to start it at zero.
    if (largest_piece) *largest_piece = std::max(*largest_piece, chunk->size());
    out.append(*chunk);
  }
}

class HttpTest : public ::testing::Test {
 protected:
  FakeServer server;
  // Read by make at the time of the call, so a test that changes settings must do so before it
  // calls make.
  Settings settings = server.settings();

  // A safety net: a broken limit or cancel shows as a timeout, not a hang.
  Client make(std::function<void(ClientOptions&)> adjust = {}) {
    ClientOptions o = options_from(settings);
    o.read_timeout = 20s;
    // Runs after the defaults are set, so a test can replace the 20 second limit. The check
    // matters because calling an empty std::function throws.
    if (adjust) adjust(o);
    return Client::create(std::move(o)).value();
  }
  std::string url(std::string_view host, std::string_view path) { return server.url(host, path); }
};

TEST_F(HttpTest, HeadersKeepOrderAndCompareWithoutCase) {
  server.route("GET", "api.github.com", "/h",
               Reply::ok("{}")
                   .with_header("X-RateLimit-Remaining", "0")
                   .with_header("x-ratelimit-reset", "  1700000000 ")
                   .with_header("Link", "<a>")
                   .with_header("link", "<b>"));
  auto r = make().send({.url = url("api.github.com", "/h")});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status(), 200);
  EXPECT_EQ(r->headers().get("x-ratelimit-remaining"), "0");
  EXPECT_EQ(r->headers().get("X-RATELIMIT-RESET"), "1700000000");  // surrounding blanks are not the value
  EXPECT_EQ(r->headers().get("retry-after"), std::nullopt);
  // Repeated headers are kept as separate values in order of arrival, found here under a third
  // spelling of the name.
  EXPECT_EQ(r->headers().all("LINK"), (std::vector<std::string_view>{"<a>", "<b>"}));
}

TEST_F(HttpTest, WithoutPolicyRedirectsAreAnswers) {
  server.route("GET", "github.com", "/owner.png",
               Reply::redirect(302, "https://avatars.githubusercontent.com/u/1?v=4"));
  // make sets no redirect policy, and without one the 302 itself is the result: its Location can
  // be read and the address stays the one asked for.
  auto r = make().send({.url = url("github.com", "/owner.png")});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status(), 302);
  EXPECT_EQ(r->headers().get("location"), "https://avatars.githubusercontent.com/u/1?v=4");
  EXPECT_FALSE(r->redirected());
  EXPECT_EQ(r->url(), url("github.com", "/owner.png"));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpTest, PolicySeesEveryHopAndTheFinalAddressIsKept) {
  // Both lists are declared before the client because its policy writes to them by reference.
  std::vector<std::vector<std::string>> seen_lists;
  std::vector<Url> seen_next;
  Client client = make([&](ClientOptions& o) {
    o.redirect_policy = [&](std::span<const std::string> requested, const Url& next) -> Result<void> {
      // The span is only a view, so its strings are copied to be compared after the call.
      seen_lists.emplace_back(requested.begin(), requested.end());
      seen_next.push_back(next);
      return {};
    };
  });
  server.route("GET", "github.com", "/a", Reply::redirect(301, "/b?x=1"));  // relative
  server.route("GET", "github.com", "/b",
               Reply::redirect(307, "HTTPS://Objects.GitHubUserContent.com:443/c#frag"));
  server.route("GET", "objects.githubusercontent.com", "/c", Reply::ok("final"));

  const std::string first = url("github.com", "/a");
  auto r = client.send({.url = first});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(read_all(*r).value(), "final");
  EXPECT_TRUE(r->redirected());
  // The final address is the normalised one: scheme and host in lower case, the fragment gone, and
  // the port kept because the Location named it.
  EXPECT_EQ(r->url(), "https://objects.githubusercontent.com:443/c");

  ASSERT_EQ(seen_next.size(), 2u);
  // The policy gets the addresses requested so far, oldest first, without the one it is asked
  // about: one entry at the first hop, two at the second.
  EXPECT_EQ(seen_lists[0], std::vector<std::string>{first});
  EXPECT_EQ(seen_next[0].text, "https://github.com/b?x=1");
  EXPECT_EQ(seen_next[0].host, "github.com");
  EXPECT_EQ(seen_next[0].query, "x=1");
  EXPECT_EQ(seen_next[0].port, std::nullopt);
  EXPECT_EQ(seen_lists[1], (std::vector<std::string>{first, "https://github.com/b?x=1"}));
  EXPECT_EQ(seen_next[1].scheme, "https");
  EXPECT_EQ(seen_next[1].host, "objects.githubusercontent.com");
  EXPECT_EQ(seen_next[1].port, 443);  // named in the address, so a policy can refuse it
  // The hop within github.com went over the connection of the first request.
  EXPECT_EQ(server.connections_accepted(), 2u);
}

TEST_F(HttpTest, RefusalCarriesThePolicysTextAndSendsNothingMore) {
  Client client = make([](ClientOptions& o) {
    o.redirect_policy = [](std::span<const std::string>, const Url&) -> Result<void> {
      return fail("无法读取魔搭安装包，请重新检查更新");
    };
  });
  server.route("GET", "github.com", "/a", Reply::redirect(302, "https://github.com/b"));
  auto r = client.send({.url = url("github.com", "/a")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FailureKind::redirect);
  // The policy's text has to reach the caller unchanged, while the kind tells that a redirect was
  // refused.
  EXPECT_EQ(r.error().text, "无法读取魔搭安装包，请重新检查更新");
  EXPECT_EQ(server.count("GET", "github.com", "/b"), 0u);
}

TEST_F(HttpTest, PostSendsItsBodyAndOnlyTheGivenHeaders) {
  server.route("POST", "translate.zarnix.app", "/v1/chat/completions", Reply::ok(R"({"ok":true})"));
  Client client = make();  // no user agent
  const std::string body = R"({"messages":[{"role":"user","content":"你好"}]})";
  auto r = client.send({.method = "POST",
                        .url = url("translate.zarnix.app", "/v1/chat/completions"),
                        .headers = {{"Content-Type", "application/json"}},
                        .body = body});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(read_all(*r).value(), R"({"ok":true})");
  auto sent = server.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, body);
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent.header("user-agent"), std::nullopt);
  // curl can add an Expect header of its own to a POST, so its absence is checked as well as that
  // of the user agent.
  EXPECT_EQ(sent.header("expect"), std::nullopt);
}

TEST_F(HttpTest, RedirectsOfAPost) {
  struct Case {
    int status;
    std::string method_after;
    bool body_kept;
  };
  Client client = make([](ClientOptions& o) {
    o.redirect_policy = [](std::span<const std::string>, const Url&) -> Result<void> { return {}; };
  });
  // The target answers both methods with different bodies, so the text read back shows which
  // method arrived after the redirect.
  server.route("POST", "*", "/to", Reply::ok("posted"));
  server.route("GET", "*", "/to", Reply::ok("got"));
  // After 301, 302 and 303 the POST goes on as a GET without its body; after 307 and 308 it is
  // repeated as it was.
  for (const Case& c : std::vector<Case>{{301, "GET", false}, {302, "GET", false}, {303, "GET", false},
                                         {307, "POST", true}, {308, "POST", true}}) {
    SCOPED_TRACE(c.status);
    std::string from = "/from" + std::to_string(c.status);
    server.route("POST", "api.github.com", from, Reply::redirect(c.status, "/to"));
    auto r = client.send({.method = "POST", .url = url("api.github.com", from),
                          .headers = {{"Content-Type", "application/json"}}, .body = "{}"});
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(read_all(*r).value(), c.method_after == "POST" ? "posted" : "got");
    // The last recorded request is the one after the redirect; the one before it is the original
    // POST.
    auto last = server.requests().back();
    EXPECT_EQ(last.method, c.method_after);
    EXPECT_EQ(last.body, c.body_kept ? "{}" : "");
    // Content-Type describes the body, so it must go when the body goes.
    EXPECT_EQ(last.header("content-type").has_value(), c.body_kept);
  }
}

TEST_F(HttpTest, CredentialsStayWithTheirSite) {
  Client client = make([](ClientOptions& o) {
    o.redirect_policy = [](std::span<const std::string>, const Url&) -> Result<void> { return {}; };
  });
  server.route("GET", "lfs.modelscope.cn", "/same", Reply::redirect(302, "/object"));
  server.route("GET", "lfs.modelscope.cn", "/other", Reply::redirect(302, "https://www.modelscope.cn/object"));
  server.route("GET", "*", "/object", Reply::ok("bytes"));
  for (const auto& [path, kept] : std::vector<std::pair<std::string, bool>>{{"/same", true}, {"/other", false}}) {
    SCOPED_TRACE(path);
    auto r = client.send({.url = url("lfs.modelscope.cn", path),
                          .headers = {{"Authorization", "Bearer t"}, {"Accept", "*/*"}}});
    ASSERT_TRUE(r);
    auto last = server.requests().back();
    EXPECT_EQ(last.path, "/object");
    EXPECT_EQ(last.header("authorization").has_value(), kept);
    // Accept is no credential, so it goes along to either host.
    EXPECT_EQ(last.header("accept"), "*/*");
  }
}

TEST(HttpPlain, HttpsOnlyRefusesOtherSchemesBeforeSending) {
  FakeServer plain(FakeServer::Options{.tls = false});
  plain.route("GET", "github.com", "/x", Reply::ok("plain"));
  Settings s = plain.settings();
  // The refused round has to come first, since it expects no recorded requests at all. The second
  // round shows that server and route work, so the refusal was due to the option alone.
  for (bool https_only : {true, false}) {
    SCOPED_TRACE(https_only);
    ClientOptions o = options_from(s);
    o.https_only = https_only;
    auto r = Client::create(std::move(o)).value().send({.url = plain.url("github.com", "/x")});
    if (https_only) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, FailureKind::connect);
      EXPECT_EQ(plain.requests().size(), 0u);
    } else {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(read_all(*r).value(), "plain");
    }
  }
}

TEST_F(HttpTest, BodyArrivesPieceByPiece) {
  std::string big(3 * 1024 * 1024, 'z');
  // Puts a changing letter at the start of each 4096 byte block: 'a' at 0, 'b' at 4096, and 'a'
  // again at 26 * 4096. A lost or swapped block then shows in the comparison, which it might not
  // in a run of equal bytes.
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + (i / 4096) % 26);
  server.route("GET", "release-assets.githubusercontent.com", "/file",
               Reply{.body = {{big.substr(0, 100)}, {big.substr(100, 1 << 20), 10ms}, {big.substr(100 + (1 << 20)), 10ms}}});
  // The client made here is a temporary and is gone after this statement, so the response must be
  // able to deliver its body without it.
  auto r = make().send({.url = url("release-assets.githubusercontent.com", "/file")});
  ASSERT_TRUE(r);
  size_t largest = 0;
  EXPECT_EQ(read_all(*r, &largest).value(), big);
  // The client never gathers the body: each piece is what one read brought.
  EXPECT_LE(largest, 512u * 1024);
  // Reading past the end keeps answering the end.
  EXPECT_EQ(r->next_chunk().value(), "");
}

TEST_F(HttpTest, ReadLimitIsPerPieceAndCoversTheHeaders) {
  struct Case {
    std::string name;
    Reply reply;
    // When this is true send itself fails and there is no response to read, so body_fails isn't
    // looked at.
    bool head_fails;
    bool body_fails;
  };
  std::vector<Piece> steady;
  // Ten pieces 30 ms apart take about 300 ms, twice the limit of 150 ms, so this case passes only
  // if the limit starts again with each piece.
  for (int i = 0; i < 10; ++i) steady.push_back({"x", 30ms});
  const std::vector<Case> cases{
      {"no headers", Reply{.hang_before_head = true}, true, true},
      {"headers late", Reply{.body = {{"ok"}}, .head_delay = 400ms}, true, true},
      {"silent after headers", Reply{.content_length = 5, .end = Reply::End::hang}, false, true},
      {"silent mid-body", Reply{.body = {{"ab"}}, .content_length = 5, .end = Reply::End::hang}, false, true},
      {"steady trickle", Reply{.body = steady}, false, false},
  };
  Client client = make([](ClientOptions& o) { o.read_timeout = 150ms; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("GET", "api.github.com", "/stall", c.reply);
    auto r = client.send({.url = url("api.github.com", "/stall")});
    if (c.head_fails) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, FailureKind::timeout);
      continue;
    }
    ASSERT_TRUE(r) << r.error().text;
    auto body = read_all(*r);
    if (c.body_fails) {
      ASSERT_FALSE(body);
      EXPECT_EQ(body.error().kind, FailureKind::timeout);
    } else {
      EXPECT_EQ(body.value(), std::string(10, 'x'));
    }
  }
}

TEST_F(HttpTest, SlowReaderIsNotAStall) {
  // Time the reader spends between pieces is not the server's silence.
  server.route("GET", "github.com", "/two", Reply{.body = {{"a"}, {"b", 10ms}}});
  auto r = make([](ClientOptions& o) { o.read_timeout = 100ms; }).send({.url = url("github.com", "/two")});
  ASSERT_TRUE(r);
  auto first = r->next_chunk();
  ASSERT_TRUE(first);
  std::string body(*first);
  // Three times the read limit. The server sends "b" 10 ms after "a", so it is already waiting by
  // the time the reader comes back; a clock that kept running between calls would report a timeout
  // here.
  std::this_thread::sleep_for(300ms);
  auto rest = read_all(*r);
  ASSERT_TRUE(rest) << rest.error().text;
  EXPECT_EQ(body + *rest, "ab");
}

TEST_F(HttpTest, DroppedConnectionIsATransferError) {
  // 70000 of the 100000 declared bytes arrive before the connection closes. The part that came
  // must not pass for a complete body.
  server.route("GET", "github.com", "/drop",
               Reply{.body = {{std::string(70000, 'd')}}, .content_length = 100000, .end = Reply::End::close});
  auto r = make().send({.url = url("github.com", "/drop")});
  ASSERT_TRUE(r);
  auto body = read_all(*r);
  ASSERT_FALSE(body);
  // A closed connection has its own kind: the server is gone, not merely silent.
  EXPECT_EQ(body.error().kind, FailureKind::broken);
}

// A connection goes back to the pool only after a clean end of its reply:
// bytes past the declared length, or any reply that did not end cleanly,
// would otherwise turn up as the start of the next answer on it.
TEST_F(HttpTest, OnlyACleanlyEndedReplyLeavesItsConnectionForTheNext) {
  // How far the test reads the reply to /first before letting go of it.
  enum class Reader { all, first_piece, nothing, cancel };
  struct Case {
    std::string name;
    Reply reply;
    Reader reader;
    std::optional<std::string> body;  // read in full: this; else a failure
    bool reused;
  };
  std::vector<Piece> halves{{"01"}, {"23", 30ms}};
  const std::vector<Case> cases{
      {"clean end", Reply{.body = {{"0123"}}}, Reader::all, "0123", true},
      {"clean chunked end", Reply{.body = halves, .chunked = true}, Reader::all, "0123", true},
      {"more than declared, at once", Reply{.body = {{"0123JUNK"}}, .content_length = 4}, Reader::all,
       "0123", false},
      {"more than declared, a moment after", Reply{.body = {{"0123"}, {"JUNK", 30ms}}, .content_length = 4},
       Reader::all, "0123", false},
      {"more after the last chunk", Reply{.body = halves, .chunked = true, .excess = "JUNK"}, Reader::all,
       "0123", false},
      {"reader stops after the first piece", Reply{.body = halves}, Reader::first_piece, std::nullopt, false},
      {"reader stops before the body", Reply{.body = {{"0123"}}}, Reader::nothing, std::nullopt, false},
      {"cancelled mid-body", Reply{.body = {{"01"}}, .content_length = 4, .end = Reply::End::hang},
       Reader::cancel, std::nullopt, false},
      {"stalled mid-body", Reply{.body = {{"01"}}, .content_length = 4, .end = Reply::End::hang}, Reader::all,
       std::nullopt, false},
      {"shorter than declared", Reply{.body = {{"01"}}, .content_length = 4, .end = Reply::End::close},
       Reader::all, std::nullopt, false},
  };
  // Well above the 30 ms gaps in the scripted replies, so only the case that stalls runs into it.
  Client client = make([](ClientOptions& o) { o.read_timeout = 300ms; });
  server.route("GET", "github.com", "/next", Reply::ok("next"));
  // Returns the error text in place of the body, so a failed comparison prints the reason. It
  // reads to the end, which lets its own connection go back to the pool.
  auto next = [&]() -> std::string {
    auto r = client.send({.url = url("github.com", "/next")});
    if (!r) return r.error().text;
    auto body = read_all(*r);
    return body ? *body : body.error().text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("GET", "github.com", "/first", c.reply);
    // Each case starts on a pooled connection.
    ASSERT_EQ(next(), "next");
    // Taken after the first call of next, so the connection now in the pool is already counted.
    const std::size_t before = server.connections_accepted();
    std::stop_source stop;
    {
      // The inner block ends the response's life before the next request. A reader that stopped
      // early gives up its connection there, by destroying the response.
      auto r = client.send({.url = url("github.com", "/first"), .stop = stop.get_token()});
      ASSERT_TRUE(r) << r.error().text;
      if (c.reader == Reader::first_piece) {
        ASSERT_TRUE(r->next_chunk());
      } else if (c.reader == Reader::cancel) {
        ASSERT_EQ(r->next_chunk().value(), "01");
        stop.request_stop();
        // The server sends nothing after "01", so this call ends through the stop request.
        EXPECT_FALSE(r->next_chunk());
      } else if (c.reader == Reader::all) {
        auto body = read_all(*r);
        if (c.body) {
          EXPECT_EQ(body.value(), *c.body);
        } else {
          EXPECT_FALSE(body);
        }
      }
    }
    std::this_thread::sleep_for(100ms);  // whatever the server still sends has arrived
    EXPECT_EQ(next(), "next");
    // Traced from the start: the first case finds 1 connection and stays at 1, as does the second.
    // The third is sent on that same connection, whose extra bytes make it unusable, so the next
    // request opens another and the count becomes 2.
    EXPECT_EQ(server.connections_accepted(), before + (c.reused ? 0 : 1));
  }
}

TEST_F(HttpTest, StopTokenCancelsWaitingAndReading) {
  server.route("GET", "github.com", "/never", Reply{.hang_before_head = true});
  server.route("GET", "github.com", "/half", Reply{.body = {{"half"}}, .content_length = 10, .end = Reply::End::hang});
  // Keeps the read limit of 20 seconds, so an early end with the kind cancelled can't come from a
  // timeout.
  Client client = make();
  {
    std::stop_source stop;
    // Stopped once the server holds the request, however long the handshake took.
    std::jthread canceller([&] {
      // Gives up after 1000 waits of 5 ms, about five seconds, so the thread ends even if the
      // request never arrives.
      for (int i = 0; i < 1000 && server.count("GET", "github.com", "/never") == 0; ++i)
        std::this_thread::sleep_for(5ms);
      std::this_thread::sleep_for(20ms);
      stop.request_stop();
    });
    auto r = client.send({.url = url("github.com", "/never"), .stop = stop.get_token()});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, FailureKind::cancelled);
  }
  {
    std::stop_source stop;
    auto r = client.send({.url = url("github.com", "/half"), .stop = stop.get_token()});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->next_chunk().value(), "half");
    // Declared after the stop source, so the jthread is joined before the source is destroyed.
    std::jthread canceller([&] {
      std::this_thread::sleep_for(50ms);
      stop.request_stop();
    });
    // The four bytes that came are already read and the server hangs, so this call is waiting when
    // the stop request comes.
    auto next = r->next_chunk();
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().kind, FailureKind::cancelled);
  }
  {
    std::stop_source stop;
    stop.request_stop();  // already stopped: nothing is sent
    auto r = client.send({.url = url("github.com", "/never"), .stop = stop.get_token()});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, FailureKind::cancelled);
  }
  // The one request is from the first block; the send with a token already stopped must not add a
  // second.
  EXPECT_EQ(server.count("GET", "github.com", "/never"), 1u);
}

TEST_F(HttpTest, ConnectionRefusedAndBadAddresses) {
  // Finds a port without a listener: binding to port 0 lets the system pick a free one,
  // getsockname reads its number back, and closing the socket gives it up.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // nobody listens there now
  Client client = make([&](ClientOptions& o) {
    // Sends connections meant for github.com to the closed port, so the attempt is refused on this
    // machine.
    o.connect_to = {{"github.com:443", "127.0.0.1:" + std::to_string(ntohs(addr.sin_port))}};
  });
  // An address that can't be parsed, or is empty, fails with the same kind as a refused
  // connection, so callers need no separate case for it.
  for (const std::string& address : {std::string("https://github.com/x"), std::string("not an address"),
                                     std::string("")}) {
    SCOPED_TRACE(address);
    auto r = client.send({.url = address});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, FailureKind::connect);
  }
}

TEST(HttpUrl, ParsesTheParts) {
  // Scheme and host come back in lower case, while escapes in the path stay as written: %20 isn't
  // turned into a space.
  auto u = parse_url("HTTPS://user:pw@Example.COM:8443/a%20b/c?q=1#f").value();
  EXPECT_EQ(u.scheme, "https");
  EXPECT_EQ(u.host, "example.com");
  EXPECT_EQ(u.port, 8443);
  EXPECT_EQ(u.user, "user");
  EXPECT_EQ(u.password, "pw");
  EXPECT_EQ(u.path, "/a%20b/c");
  EXPECT_EQ(u.query, "q=1");
  auto plain = parse_url("https://github.com").value();
  // No port means that none was written; the default of the scheme isn't filled in. An empty path,
  // by contrast, becomes "/".
  EXPECT_EQ(plain.port, std::nullopt);
  EXPECT_EQ(plain.path, "/");
  EXPECT_EQ(plain.user, std::nullopt);
  EXPECT_EQ(plain.password, std::nullopt);
  EXPECT_FALSE(parse_url("no scheme here"));
  EXPECT_FALSE(parse_url(""));
}

// An empty user part still makes curl send credentials, so it must show.
TEST(HttpUrl, UserPartIsSeenEvenWhenEmpty) {
  struct Case {
    const char* address;
    std::optional<std::string> user, password;
    // The expected answer of is_plain_https. Any user part makes it false, even an empty one.
    bool plain;
  } cases[] = {
      {"https://h/", std::nullopt, std::nullopt, true},
      {"https://@h/", "", std::nullopt, false},
      {"https://:@h/", "", "", false},
      {"https://u@h/", "u", std::nullopt, false},
      {"https://:p@h/", "", "p", false},
      {"https://%40@h/", "%40", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto u = parse_url(c.address);
    ASSERT_TRUE(u) << c.address;
    EXPECT_EQ(u->user, c.user) << c.address;
    EXPECT_EQ(u->password, c.password) << c.address;
    EXPECT_EQ(is_plain_https(*u), c.plain) << c.address;
  }
  // Port 443 is the default for https, yet writing it out is enough to make the address not plain.
  for (const char* other : {"http://h/", "https://h:443/", "https://h:8443/"})
    EXPECT_FALSE(is_plain_https(parse_url(other).value())) << other;
  EXPECT_TRUE(is_plain_https(parse_url("HTTPS://h:/").value())) << "an empty port is no port";
}

// curl hands back a copy of a host it cannot put into punycode along with the
// failure; reading such an address must neither keep that copy (the sanitize
// build's leak check sees it) nor take the host for a usable one.
TEST(HttpUrl, HostWithoutPunycodeFormHasNoHost) {
  // The literal is split because a hex escape takes in every hex digit after it: the "c" of "cn"
  // would otherwise become part of \xBF.
  auto u = parse_url("https://a.\xEF\xBB\xBF" "cn/x");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->host, "");
  // Parsing succeeds and only the host is empty, so it falls to the redirect policy to refuse such
  // a target.
  EXPECT_FALSE(api_redirect_policy(Hosts{})({}, *u));
}

// What the host says is where a request goes: a percent-encoded number is
// the IPv4 address curl connects to, not the name it looks like.
TEST(HttpUrl, EncodedHostsAreReadAsTheyWillBeRequested) {
  // "%31%32%37.1" decodes to 127.1, a short form whose last number fills the remaining three
  // bytes: 127.0.0.1. "33333%33" decodes to 333333, which is 5 * 65536 + 22 * 256 + 21, hence
  // 0.5.22.21. In the last case %2e is simply the dot.
  struct Case {
    const char* text;
    const char* host;
    const char* written;
  } cases[] = {
      {"https://%31%32%37.1/a", "127.0.0.1", "https://127.0.0.1/a"},
      {"https:/33333%33", "0.5.22.21", "https://0.5.22.21/"},
      {"https://github%2ecom/x", "github.com", "https://github.com/x"},
  };
  for (const auto& c : cases) {
    auto u = parse_url(c.text);
    ASSERT_TRUE(u) << c.text;
    EXPECT_EQ(u->host, c.host) << c.text;
    // The rewritten address must carry the decoded host too, so that a check of the host and the
    // request itself can't disagree.
    EXPECT_EQ(u->text, c.written) << c.text;
  }
}

TEST(HttpUrl, QueryIsFormEncoded) {
  const std::vector<std::pair<std::string, std::string>> search{
      {"q", "repo:a/b repo:c/d.e_f fork:true"}, {"per_page", "100"}, {"sort", "stars"}};
  // A space becomes "+", while ":" and "/" are escaped; the dot and the underscore stay as they
  // are.
  EXPECT_EQ(with_query("https://api.github.com/search/repositories", search),
            "https://api.github.com/search/repositories"
            "?q=repo%3Aa%2Fb+repo%3Ac%2Fd.e_f+fork%3Atrue&per_page=100&sort=stars");
  // An address that already has a query is continued with "&". Names are encoded like values, and
  // "~" is escaped while "*" is not.
  EXPECT_EQ(with_query("https://h/p?x=1", {{"a&b", "=~*中"}}), "https://h/p?x=1&a%26b=%3D%7E*%E4%B8%AD");
  EXPECT_EQ(with_query("https://h/p?", {{"a", ""}}), "https://h/p?a=");
  // The query has to go in front of the fragment; appended at the end, it would be part of the
  // fragment and never be sent.
  EXPECT_EQ(with_query("https://h/p#top", {{"a", "1"}}), "https://h/p?a=1#top");
  EXPECT_EQ(with_query("https://h/p", {}), "https://h/p");
}

TEST_F(HttpTest, QueryArrivesAsSent) {
  server.route("GET", "api.github.com", "/search/repositories", Reply::ok("{}"));
  const std::string q = "repo:Owner/Name repo:x/y fork:true";
  auto r = make().send({.url = with_query(url("api.github.com", "/search/repositories"), {{"q", q}, {"per_page", "100"}})});
  ASSERT_TRUE(r) << r.error().text;
  auto sent = server.requests().at(0);
  // Decoded again by the server, the value must equal the original, with its spaces, slashes and
  // capitals.
  EXPECT_EQ(sent.query_value("q"), q);
  EXPECT_EQ(sent.query_value("per_page"), "100");
  EXPECT_EQ(sent.query_value("sort"), std::nullopt);
}

// What goes out is the address as parse_url writes it, whatever curl would
// make of the raw text.
TEST_F(HttpTest, AddressIsSentAsTheUrlReaderWritesIt) {
  // A space becomes %20 in the path but "+" in the query. Escapes already present keep their
  // capitals, as in %E5, while raw bytes are escaped in lower case, as in %e5.
  struct Case {
    const char* address;
    const char* target;
  } cases[] = {
      {"https://github.com/a/App Setup 1.0.exe", "/a/App%20Setup%201.0.exe"},
      {"https://github.com/a/%E5%AE%89 b.exe", "/a/%E5%AE%89%20b.exe"},
      {"https://github.com/a/安装.exe", "/a/%e5%ae%89%e8%a3%85.exe"},
      {"https://github.com/s?q=a b", "/s?q=a+b"},
  };
  Client client = make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(parse_url(c.address).value().text, std::string("https://github.com") + c.target);
    // No routes are set: any answer will do, because only the recorded target is compared.
    auto r = client.send({.url = c.address});
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(server.requests().back().target, c.target);
  }
}

TEST_F(HttpTest, HttpsOnlyHoldsForRedirectsToo) {
  settings.connect_to[":80"] = settings.connect_to[":443"];  // a mistake would still stay local
  Client client = make([](ClientOptions& o) {
    // This policy agrees to every hop, so the refusal has to come from the scheme rule. That is
    // also why the kind below is connect and not redirect.
    o.redirect_policy = [](std::span<const std::string>, const Url&) -> Result<void> { return {}; };
  });
  server.route("GET", "github.com", "/a", Reply::redirect(302, "http://github.com/b"));
  auto r = client.send({.url = url("github.com", "/a")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FailureKind::connect);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, EmptyClientFailsAtOnce) {
  // A default-constructed client was never given options by create; send has to report that as an
  // ordinary failure.
  auto r = Client{}.send({.url = "https://github.com/"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FailureKind::connect);
}

}  // namespace
}  // namespace zarnix::net
