/*
 * Checks how release files are read from JSON, how digest text is judged and when a file gets a
 * mirror address. Reading refuses malformed records but keeps whatever digest text it finds. The
 * digest's form is judged separately, and the mirror address depends on that verdict. The
 * serialized view then carries both the digest and the mirror decision.
 */
#include "release/asset.h"

#include <gtest/gtest.h>

#include "util/json.h"

namespace zarnix::release {
namespace {

const std::string kHex64(64, 'a');

// The array form is positional: name, size, digest, address. An object key with no place in the
// record, such as label, is ignored, and a missing digest key means the same as null.
TEST(AssetReading, ObjectAndArrayForms) {
  auto object = read_asset(SortedJson::parse(
      R"({"name":"a.exe","size":5,"digest":null,"browser_download_url":"u","label":"x"})"));
  ASSERT_TRUE(object);
  EXPECT_EQ(*object, (Asset{"a.exe", 5, std::nullopt, "u"}));

  auto array = read_asset(SortedJson::parse(R"(["a.exe", 5, "sha256:zz", "u"])"));
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, (Asset{"a.exe", 5, "sha256:zz", "u"}));

  auto no_digest_key = read_asset(SortedJson::parse(R"({"name":"a","size":0,"browser_download_url":"u"})"));
  ASSERT_TRUE(no_digest_key);
  EXPECT_EQ(no_digest_key->digest, std::nullopt);
  // 2^64 - 1 is the largest size that fits; a refusal case below adds one to it and expects no
  // asset.
  EXPECT_EQ(read_asset(SortedJson::parse(R"({"name":"a","size":18446744073709551615,"browser_download_url":"u"})"))->size,
            18446744073709551615u);
  auto minus_zero = read_asset(SortedJson::parse(R"({"name":"a","size":-0,"browser_download_url":"u"})"));
  ASSERT_TRUE(minus_zero);  // still the integer zero
  EXPECT_EQ(minus_zero->size, 0u);
}

TEST(AssetReading, Refusals) {
  // The rules broken here: a required key is missing, the size is negative, written as a fraction,
  // too large or text, the name or digest has the wrong type, or an array does not have exactly
  // four elements.
  for (const char* text : {
           R"({"size":5,"browser_download_url":"u"})",
           R"({"name":"a","browser_download_url":"u"})",
           R"({"name":"a","size":5})",
           R"({"name":"a","size":-1,"browser_download_url":"u"})",
           R"({"name":"a","size":5.0,"browser_download_url":"u"})",
           R"({"name":"a","size":18446744073709551616,"browser_download_url":"u"})",
           R"({"name":"a","size":"5","browser_download_url":"u"})",
           R"({"name":"a","size":5,"digest":7,"browser_download_url":"u"})",
           R"({"name":1,"size":5,"browser_download_url":"u"})",
           R"(["a",5,null])",
           R"(["a",5,null,"u","extra"])",
           R"(["a",5,1,"u"])",
           R"("a")",
       }) {
    EXPECT_FALSE(read_asset(SortedJson::parse(text))) << text;
  }
}

TEST(AssetReading, ListFailsOnOneBadElementAndOnRepeatedKeys) {
  auto good = parse_json_marking_duplicates(
      R"({"assets":[{"name":"a","size":1,"browser_download_url":"u"},["b",2,null,"v"]]})");
  ASSERT_TRUE(good);
  auto list = read_asset_list((*good)["assets"]);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);

  // One unreadable element refuses the whole list, so a caller never gets a shortened list that
  // looks complete.
  EXPECT_FALSE(read_asset_list(SortedJson::parse(R"([{"name":"a","size":1,"browser_download_url":"u"},{}])")));
  EXPECT_FALSE(read_asset_list(SortedJson::parse(R"({})")));

  auto repeated = parse_json_marking_duplicates(
      R"({"tag_name":"v1","assets":[{"name":"a","name":"b","size":1,"browser_download_url":"u"}]})");
  // A repeated key inside an asset does not fail the parse. It surfaces only when that asset is
  // read, so tag_name stays usable.
  ASSERT_TRUE(repeated);
  EXPECT_EQ((*repeated)["tag_name"], "v1");
  EXPECT_FALSE(read_asset_list((*repeated)["assets"]));

  // The top level may repeat a key (the last one counts).
  auto top = parse_json_marking_duplicates(R"({"tag_name":"v1","tag_name":"v2"})");
  ASSERT_TRUE(top);
  EXPECT_EQ((*top)["tag_name"], "v2");
  EXPECT_FALSE(parse_json_marking_duplicates("{\"a\":1"));
}

TEST(DigestText, Forms) {
  // The algorithm name must be lower case, while hex digits may be either case. sha256 takes 64
  // digits and sha512 takes 128. The double-colon case has 64 characters after the first colon, so
  // a length check alone would accept it.
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"sha256:" + kHex64, true},
      {"sha256:" + std::string(64, 'F'), true},
      {"sha256:" + std::string(32, 'a') + std::string(32, '9'), true},
      {"sha512:" + std::string(128, 'b'), true},
      {"sha256:" + std::string(63, 'a'), false},
      {"sha256:" + std::string(65, 'a'), false},
      {"sha512:" + kHex64, false},
      {"SHA256:" + kHex64, false},
      {"sha1:" + std::string(40, 'a'), false},
      {"sha256:" + std::string(63, 'a') + "g", false},
      {"sha256::" + std::string(63, 'a'), false},
      {"sha256" + kHex64, false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_digest_text(c.text), c.valid) << c.text;
}

TEST(MirrorRule, NeedsAGithubAddressAndAValidDigest) {
  Hosts hosts;
  hosts.github_web = "github.com";
  hosts.mirror_host = "mirror.test";
  const std::string url = "https://github.com/Acme/app/releases/download/v1/app.exe";
  // The host is compared with its case, so GitHub.com gets no mirror even with a valid digest.
  struct Case {
    std::string url;
    std::optional<std::string> digest;
    bool mirrored;
  } cases[] = {
      {url, "sha256:" + std::string(64, 'A'), true},
      {url, "sha512:" + std::string(128, 'c'), true},
      {url, "sha256:" + std::string(63, 'a'), false},
      {url, std::nullopt, false},
      {"https://GitHub.com/Acme/app/releases/download/v1/app.exe", "sha256:" + kHex64, false},
      {"https://example.com/app.exe", "sha256:" + kHex64, false},
      {"http://github.com/Acme/app.exe", "sha256:" + kHex64, false},
  };
  for (const auto& c : cases) {
    Asset a{"app.exe", 1, c.digest, c.url};
    auto mirror = mirror_download_url(a, hosts);
    EXPECT_EQ(mirror.has_value(), c.mirrored) << c.url;
    if (mirror) {
      EXPECT_EQ(*mirror, "https://mirror.test/" + c.url);
    }
    auto view = serialize_asset_view(a, hosts);
    // Comparing the dumped text also fixes the key order. An invalid digest still appears in the
    // view; only the mirror turns null.
    EXPECT_EQ(view.dump(), nlohmann::ordered_json({{"name", "app.exe"},
                                                   {"size", 1},
                                                   {"digest", c.digest ? SortedJson(*c.digest) : SortedJson()},
                                                   {"mirror", mirror ? SortedJson(*mirror) : SortedJson()}})
                               .dump());
  }
}

}  // namespace
}  // namespace zarnix::release
