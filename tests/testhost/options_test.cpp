/*
 * Checks the parsers that turn text into the test host's start options: a listen address, a JSON
 * settings document, and the command line that can carry both. A parse result tests false on
 * failure and then holds an error text, so accepted inputs are asserted before their fields are
 * read. A default-constructed Hosts is the yardstick for host names that a settings document
 * leaves out. The tests share no state and can run in any order.
 */
#include "testhost/options.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zarnix::testhost {
namespace {

TEST(OptionsTest, ListenTakesOnlyLoopback) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", 8080},
      {"127.0.0.1:0", "127.0.0.1", 0},
      {"127.1.2.3:65535", "127.1.2.3", 65535},
      {"localhost:9000", "127.0.0.1", 9000},
      {"[::1]:9000", "::1", 9000},
      {"0.0.0.0:8080", nullptr, 0},
      {"192.168.1.10:8080", nullptr, 0},
      {"128.0.0.1:8080", nullptr, 0},
      {"example.com:80", nullptr, 0},
      {"[::]:8080", nullptr, 0},
      {"127.0.0.1", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},
      {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:-1", nullptr, 0},
      {"127.0.0.1:80x", nullptr, 0},
      {":8080", nullptr, 0},
  };
  for (const auto& c : cases) {
    auto listen = parse_listen(c.text);
    // A refused row has no address to compare, and going on would dereference an empty result.
    if (!c.host) {
      EXPECT_FALSE(listen) << c.text;
      continue;
    }
    ASSERT_TRUE(listen) << c.text << ": " << listen.error().text;
    EXPECT_EQ(listen->host, c.host) << c.text;
    EXPECT_EQ(listen->port, c.port) << c.text;
  }
}

TEST(OptionsTest, SettingsKeepDefaultsForMissingKeys) {
  std::vector<std::string> ignored;
  auto settings = parse_settings(R"({
    "hosts": {"github_api": "api.test", "mirror_host": "mirror.test", "future_host": "x"},
    "ca_file": "/tmp/ca.pem",
    "connect_to": {"api.test:443": "127.0.0.1:4443"},
    "extra": 1
  })", &ignored);
  ASSERT_TRUE(settings) << settings.error().text;
  const Hosts defaults;
  EXPECT_EQ(settings->hosts.github_api, "api.test");
  EXPECT_EQ(settings->hosts.mirror_host, "mirror.test");
  EXPECT_EQ(settings->hosts.github_web, defaults.github_web);
  EXPECT_EQ(settings->hosts.hellogithub_web, defaults.hellogithub_web);
  EXPECT_EQ(settings->ca_file, "/tmp/ca.pem");
  EXPECT_EQ(settings->connect_to, (std::map<std::string, std::string>{{"api.test:443", "127.0.0.1:4443"}}));
  // Unknown keys do not fail the parse but are reported by name, nested ones with their dotted
  // path. The comparison includes the order, so "extra" has to come before "hosts.future_host".
  EXPECT_EQ(ignored, (std::vector<std::string>{"extra", "hosts.future_host"}));

  // The list of ignored keys is optional: null is accepted in its place.
  auto empty = parse_settings("{}", nullptr);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->hosts.translation, defaults.translation);
  EXPECT_TRUE(empty->ca_file.empty());
  EXPECT_TRUE(empty->connect_to.empty());
}

TEST(OptionsTest, EveryHostKeyIsRead) {
  const char* keys[] = {"github_web", "github_api", "github_raw", "github_objects",
                        "github_release_assets", "github_avatars", "github_user_images",
                        "github_private_user_images", "catalog_site", "mirror_host",
                        "modelscope_web", "modelscope_lfs", "translation", "hellogithub_web"};
  nlohmann::json doc = {{"hosts", nlohmann::json::object()}};
  // Each value is derived from its own key, for example "github_raw.test" for github_raw, so a key
  // read into the wrong field shows up as a mismatch.
  for (const char* key : keys) doc["hosts"][key] = std::string(key) + ".test";
  std::vector<std::string> ignored;
  auto settings = parse_settings(doc.dump(), &ignored);
  ASSERT_TRUE(settings);
  EXPECT_TRUE(ignored.empty());
  const Hosts& h = settings->hosts;
  // The values stand in the same order as keys, and the loop below runs by the size of keys. A new
  // host therefore needs an entry in both lists, at the same position.
  const std::string values[] = {h.github_web, h.github_api, h.github_raw, h.github_objects,
                                h.github_release_assets, h.github_avatars, h.github_user_images,
                                h.github_private_user_images, h.catalog_site, h.mirror_host,
                                h.modelscope_web, h.modelscope_lfs, h.translation,
                                h.hellogithub_web};
  for (std::size_t i = 0; i < std::size(keys); ++i)
    EXPECT_EQ(values[i], std::string(keys[i]) + ".test");
}

// Unlike an unknown key, a known key with the wrong type refuses the whole document. So does an
// empty host name.
TEST(OptionsTest, MalformedSettingsAreRefused) {
  for (const char* text : {"", "[]", "{", R"({"hosts": []})", R"({"hosts": {"github_api": 1}})",
                           R"({"hosts": {"github_api": ""}})", R"({"ca_file": null})",
                           R"({"connect_to": ["a"]})", R"({"connect_to": {"a:443": 443}})"})
    EXPECT_FALSE(parse_settings(text, nullptr)) << text;
}

TEST(OptionsTest, CommandLine) {
  auto options = parse_options({"--listen", "127.0.0.1:1234", "--data-dir", "/tmp/d",
                                "--downloads", "/tmp/dl"},
                               nullptr);
  ASSERT_TRUE(options) << options.error().text;
  EXPECT_EQ(options->listen.port, 1234);
  EXPECT_EQ(options->data_dir, std::filesystem::path("/tmp/d"));
  EXPECT_EQ(options->downloads, std::filesystem::path("/tmp/dl"));

  auto defaults = parse_options({}, nullptr);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->listen.host, "127.0.0.1");
  // Without the option the directory is unset, which differs from being set to an empty path.
  EXPECT_FALSE(defaults->data_dir);

  // The four refusals are an option without its value, an unknown option, a value that the listen
  // parser rejects, and a settings file that does not exist.
  EXPECT_FALSE(parse_options({"--listen"}, nullptr));
  EXPECT_FALSE(parse_options({"--port", "1"}, nullptr));
  EXPECT_FALSE(parse_options({"--listen", "0.0.0.0:1"}, nullptr));
  EXPECT_FALSE(parse_options({"--settings", "/nonexistent/settings.json"}, nullptr));
}

}  // namespace
}  // namespace zarnix::testhost
