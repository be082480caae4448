/*
 * Checks how the installer is fetched from the mirror through Git LFS in two steps: a POST to the
 * batch address, whose JSON answer says where the object is, and then a GET of that object. The
 * first group tests the text builders, the address check and the answer parser on plain values.
 * LfsDownloadTest runs the whole path against a fake server and looks at the requests it recorded.
 * An authorization value in the batch answer travels with the object request, so the parser's
 * checks on host and characters decide what may be sent.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "support/deep_json.h"
#include "support/fake_server.h"
#include "support/must.h"
#include "update/mirror/mirror.h"

namespace zarnix::update::mirror {
namespace {

using nlohmann::json;
using testing::kSha256;

const std::string kBatchPath = "/studios/Tolvar5826/Zarnix.git/info/lfs/objects/batch";

// A batch answer for the object, with the download action's fields.
json batch_answer(json download, std::string oid = kSha256, json size = 4096) {
  return json{{"objects", json::array({{{"oid", oid}, {"size", size}, {"actions", {{"download", download}}}}})}};
}

TEST(LfsTest, BatchBodyIsCompactWithKeysInByteOrder) {
  // The body is compared as one string, so spacing and key order both count. Byte order puts
  // objects before operation, since b comes before p, and oid before size.
  EXPECT_EQ(lfs_batch_body(kSha256, 4096),
            std::string(R"({"objects":[{"oid":")") + kSha256 +
                R"(","size":4096}],"operation":"download","ref":{"name":"refs/heads/updates"},)"
                R"("transfers":["basic"]})");
}

TEST(LfsTest, PointerTextIsThreeLines) {
  // The last line ends with a line break as well; the text is compared whole, so leaving it out
  // would fail.
  EXPECT_EQ(lfs_pointer_text(kSha256, 1234),
            std::string("version https://git-lfs.github.com/spec/v1\noid sha256:") + kSha256 +
                "\nsize 1234\n");
}

// Trust needs https, no user part, no written port and a host that is the domain itself or ends in
// a dot and the domain. The host evilmodelscope.cn fails for want of the dot, and
// modelscope.cn.evil.example because the domain is not at the end. Port 443 is refused although it
// is the https default, so the URL parser must keep a written port visible.
TEST(LfsTest, TrustedMirrorAddresses) {
  Hosts hosts;
  struct Case {
    const char* url;
    bool trusted;
  } cases[] = {
      {"https://www.modelscope.cn/a", true},
      {"https://modelscope.cn/a", true},
      {"https://lfs.modelscope.cn/a", true},
      {"https://cdn.lfs.modelscope.cn/a?x=1", true},
      {"http://lfs.modelscope.cn/a", false},
      {"https://user@lfs.modelscope.cn/a", false},
      {"https://user:pw@lfs.modelscope.cn/a", false},
      {"https://lfs.modelscope.cn:443/a", false},
      {"https://lfs.modelscope.cn:8443/a", false},
      {"https://evilmodelscope.cn/a", false},
      {"https://modelscope.cn.evil.example/a", false},
      {"https://github.com/a", false},
  };
  for (const auto& c : cases) {
    auto url = net::parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(is_trusted_mirror_url(*url, hosts), c.trusted) << c.url;
  }
}

// Letter case is ignored when matching, and among several matches the smallest key by bytes wins.
// Capitals sort before small letters, 0x41 for A against 0x61 for a, so Authorization is taken
// before authorization. No match, or a value that is not an object, gives a null pointer that
// callers must test for.
TEST(LfsTest, FindsTheFirstAuthorizationKeyInByteOrder) {
  EXPECT_EQ(*find_authorization_header(json{{"authorization", "b"}, {"Authorization", "a"}}), "a");
  EXPECT_EQ(*find_authorization_header(json{{"aUTHORIZATION", "b"}, {"AUTHORIZATION", "a"}}), "a");
  EXPECT_EQ(*find_authorization_header(json{{"Accept", "x"}, {"authorization", "c"}}), "c");
  EXPECT_EQ(find_authorization_header(json{{"Authorisation", "x"}}), nullptr);
  EXPECT_EQ(find_authorization_header(json::array()), nullptr);
}

// A null value or a header that is not an object means no authorization, and the answer still
// passes. A value that is present must be text without line breaks or DEL, though a tab is
// allowed. On cdn.modelscope.cn an authorization header makes the whole answer fail instead of
// being dropped, while the lfs host may have one.
TEST(LfsTest, BatchAnswerChecks) {
  Hosts hosts;
  const std::string lfs = "https://lfs.modelscope.cn/objects/" + std::string(kSha256);
  // The parser is told which digest and size were asked for, so an answer about another object is
  // refused: 4097 fails against 4096, and the text "4096" fails because of its type. An error
  // member set to null counts as no error.
  struct Case {
    const char* what;
    json answer;
    std::optional<std::string> authorization;  // expected when accepted
    bool accepted;
  } cases[] = {
      {"plain", batch_answer({{"href", lfs}}), std::nullopt, true},
      {"with the header", batch_answer({{"href", lfs}, {"header", {{"Authorization", "Basic abc"}}}}), "Basic abc", true},
      {"tab in the header value", batch_answer({{"href", lfs}, {"header", {{"Authorization", "a\tb"}}}}), "a\tb", true},
      {"header null", batch_answer({{"href", lfs}, {"header", {{"Authorization", nullptr}}}}), std::nullopt, true},
      {"header not an object", batch_answer({{"href", lfs}, {"header", "Authorization: x"}}), std::nullopt, true},
      {"other headers only", batch_answer({{"href", lfs}, {"header", {{"Accept", "x"}}}}), std::nullopt, true},
      {"any sub-domain without header", batch_answer({{"href", "https://cdn.modelscope.cn/o"}}), std::nullopt, true},
      {"the domain itself", batch_answer({{"href", "https://modelscope.cn/o"}}), std::nullopt, true},
      {"error null", [&] { json a = batch_answer({{"href", lfs}}); a["objects"][0]["error"] = nullptr; return a; }(), std::nullopt, true},
      {"header for another host", batch_answer({{"href", "https://cdn.modelscope.cn/o"}, {"header", {{"Authorization", "x"}}}}), std::nullopt, false},
      {"header a number", batch_answer({{"href", lfs}, {"header", {{"Authorization", 7}}}}), std::nullopt, false},
      {"header with a line break", batch_answer({{"href", lfs}, {"header", {{"Authorization", "a\r\nX-Evil: 1"}}}}), std::nullopt, false},
      {"header with DEL", batch_answer({{"href", lfs}, {"header", {{"Authorization", "a\x7f"}}}}), std::nullopt, false},
      {"host outside the domain", batch_answer({{"href", "https://objects.example.com/o"}}), std::nullopt, false},
      {"http", batch_answer({{"href", "http://lfs.modelscope.cn/o"}}), std::nullopt, false},
      {"user name", batch_answer({{"href", "https://u@lfs.modelscope.cn/o"}}), std::nullopt, false},
      {"explicit port", batch_answer({{"href", "https://lfs.modelscope.cn:443/o"}}), std::nullopt, false},
      {"relative href", batch_answer({{"href", "/objects/o"}}), std::nullopt, false},
      {"href missing", batch_answer(json::object()), std::nullopt, false},
      {"other oid", batch_answer({{"href", lfs}}, std::string(64, 'a')), std::nullopt, false},
      {"other size", batch_answer({{"href", lfs}}, kSha256, 4097), std::nullopt, false},
      {"size as text", batch_answer({{"href", lfs}}, kSha256, "4096"), std::nullopt, false},
      {"object error", [&] { json a = batch_answer({{"href", lfs}}); a["objects"][0]["error"] = {{"code", 404}}; return a; }(), std::nullopt, false},
      {"no objects", json{{"objects", json::array()}}, std::nullopt, false},
      {"objects not a list", json{{"objects", json::object()}}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto got = parse_lfs_batch_response(c.answer, kSha256, 4096, hosts);
    // This has to be an assertion that stops the test, because the branches below read the value
    // or the error on the strength of it.
    ASSERT_EQ(got.has_value(), c.accepted) << c.what;
    if (got)
      EXPECT_EQ(got->authorization, c.authorization) << c.what;
    else
      EXPECT_EQ(got.error().text, kInstallerUnreadable) << c.what;
  }
}

class LfsDownloadTest : public ::testing::Test {
 protected:
  LfsDownloadTest() : server_(test::FakeServer::Options{.extra_names = {"modelscope.cn"}}) {}
  // The client ends when this returns while the response is read later, so a response must stay
  // usable without the client that made it.
  Result<net::Response> request() {
    auto client = must(installer_client(server_.settings()));
    return request_lfs_download(client, Hosts{}, kSha256, 4096, kLfsMediaType);
  }
  // An empty chunk marks the end. A read error ends the loop too, so a broken transfer shows up as
  // a shorter text and not as an error of its own.
  static std::string body_of(net::Response& response) {
    std::string body;
    for (;;) {
      auto chunk = response.next_chunk();
      if (!chunk || chunk->empty()) return body;
      body.append(*chunk);
    }
  }
  test::FakeServer server_;
};

TEST_F(LfsDownloadTest, SendsTheBatchRequestThenFetchesTheObject) {
  server_.route("POST", "www.modelscope.cn", kBatchPath,
                test::Reply::ok(batch_answer({{"href", "https://lfs.modelscope.cn/o/1"},
                                              {"header", {{"Authorization", "Bearer secret"}}}})
                                    .dump(),
                                "application/vnd.git-lfs+json"));
  server_.route("GET", "lfs.modelscope.cn", "/o/1", test::Reply::ok("installer bytes", "application/octet-stream"));
  auto response = request();
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(body_of(*response), "installer bytes");

  // Index 0 is the batch request and index 1 the object request. The token from the answer must be
  // on the second and not on the first, and the JSON content type must not carry over to the GET.
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Accept"), "application/vnd.git-lfs+json");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/vnd.git-lfs+json");
  EXPECT_EQ(requests[0].body, lfs_batch_body(kSha256, 4096));
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer secret");
  EXPECT_EQ(requests[1].header("Content-Type"), std::nullopt);
  EXPECT_EQ(requests[1].header("User-Agent"), "Zarnix/0.2.5");
}

// A bad status in the batch step is an error, but a refused object comes back as an ordinary
// response. The caller therefore has to look at the status before it uses the body.
TEST_F(LfsDownloadTest, TheObjectResponseIsReturnedWhateverItsStatus) {
  server_.route("POST", "www.modelscope.cn", kBatchPath,
                test::Reply::ok(batch_answer({{"href", "https://cdn.modelscope.cn/o/1"}}).dump()));
  server_.route("GET", "cdn.modelscope.cn", "/o/1", test::Reply::status_only(401));
  auto response = request();
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status(), 401);
  EXPECT_EQ(server_.requests()[1].header("Authorization"), std::nullopt);
}

TEST_F(LfsDownloadTest, BatchFailures) {
  // A valid answer that two cases spoil: one adds a deeply nested member to it, the other sends
  // its first 10 bytes with the full length announced and then closes the connection.
  std::string ok_answer = batch_answer({{"href", "https://lfs.modelscope.cn/o/1"}}).dump();
  // Failures while the body is read, namely too many bytes, bad UTF-8 or a lost connection, have
  // their own messages; the other cases answer kInstallerUnreadable.
  struct Case {
    const char* what;
    test::Reply reply;
    const char* message;
  } cases[] = {
      {"status 400", test::Reply::status_only(400), kInstallerUnreadable},
      {"status 404", test::Reply::status_only(404), kInstallerUnreadable},
      {"status 599", test::Reply::status_only(599), kInstallerUnreadable},
      {"not JSON", test::Reply::ok("<html>"), kInstallerUnreadable},
      {"JSON with a key twice", test::Reply::ok(R"({"objects":[],"objects":[]})"), kInstallerUnreadable},
      {"nested far too deep", test::Reply::ok(zarnix::testing::with_deep_member(ok_answer)), kInstallerUnreadable},
      {"answer refused", test::Reply::ok(batch_answer({{"href", "https://example.com/o"}}).dump()), kInstallerUnreadable},
      {"10 MiB and a byte", test::Reply::ok(std::string(10'485'761, ' ')), "响应过大"},
      {"not UTF-8", test::Reply::ok("{\"a\":\"\xff\"}"), "响应编码无效"},
      {"broken mid-body", test::Reply{.body = {{ok_answer.substr(0, 10)}}, .content_length = ok_answer.size(), .end = test::Reply::End::close}, "连接失败，请检查网络后重试"},
      {"redirected off the domain", test::Reply::redirect(307, "https://github.com/x"), kInstallerUnreadable},
  };
  for (auto& c : cases) {
    // A fresh server for each case makes the count below start from zero. The object route is in
    // place and would answer, so a count of zero shows that the client stopped after the batch
    // step.
    test::FakeServer server;
    server.route("POST", "www.modelscope.cn", kBatchPath, c.reply);
    server.route("GET", "lfs.modelscope.cn", "/o/1", test::Reply::ok("x"));
    auto client = installer_client(server.settings());
    ASSERT_TRUE(client);
    auto got = request_lfs_download(*client, Hosts{}, kSha256, 4096, kLfsMediaType);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().text, c.message) << c.what;
    EXPECT_EQ(server.count("GET", "lfs.modelscope.cn", "/o/1"), 0u) << c.what;
  }
}

TEST_F(LfsDownloadTest, ObjectRedirectsStayOnTheDomainAndAreCounted) {
  // Sets up redirects from /r/0 to the end at /r/hops and requests the first. The server ends with
  // the lambda, so callers look at the status or the error and leave the body alone.
  auto chain = [&](int hops, const std::string& last_host) {
    test::FakeServer server;
    server.route("POST", "www.modelscope.cn", kBatchPath,
                 test::Reply::ok(batch_answer({{"href", "https://lfs.modelscope.cn/r/0"}}).dump()));
    for (int i = 0; i < hops; ++i) {
      // The last redirect goes to last_host and the earlier ones stay on the lfs host. With 4
      // hops, /r/0 to /r/2 lead to lfs.modelscope.cn and /r/3 leads to /r/4 on cdn.modelscope.cn.
      std::string host = i + 1 == hops ? last_host : "lfs.modelscope.cn";
      server.route("GET", "lfs.modelscope.cn", "/r/" + std::to_string(i),
                   test::Reply::redirect(302, "https://" + host + "/r/" + std::to_string(i + 1)));
    }
    // The end is registered for whichever host comes last, so a refusal is not down to a missing
    // route.
    server.route("GET", "*", "/r/" + std::to_string(hops), test::Reply::ok("end"));
    auto client = installer_client(server.settings());
    return request_lfs_download(*client, Hosts{}, kSha256, 4096, kLfsMediaType);
  };
  auto four = chain(4, "cdn.modelscope.cn");
  ASSERT_TRUE(four) << four.error().text;
  EXPECT_EQ(four->status(), 200);
  // Four redirects were followed above; a fifth is refused even though all five stay on the
  // domain. The single redirect after it is well within the count and fails for its host.
  auto five = chain(5, "lfs.modelscope.cn");
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error().text, kInstallerUnreadable);
  auto away = chain(1, "objects.githubusercontent.com");
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error().text, kInstallerUnreadable);
}

}  // namespace
}  // namespace zarnix::update::mirror
