/*
 * Checks how a catalogue text is read, filtered, merged with the curated overlay, weighed against
 * a cached copy and written out again. entry, curated and document build small valid texts, in
 * which the tests then break one thing at a time. The same rules are reached by two routes, over
 * parsed values and straight from the text, and several tests run both and demand equal results.
 * Two error texts are told apart: one for a document that cannot be read, one for a document that
 * reads but has no valid entry or no valid time.
 */
#include "catalog/catalog.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "support/deep_json.h"
#include "util/json.h"

namespace zarnix::catalog {
namespace {

constexpr std::string_view kWeb = "github.com";
// The time document() gives by default. Tests that need an older, equally old or newer copy pick
// their times relative to this one.
constexpr const char* kBuiltinTime = "2026-12-17T10:08:36.998Z";

// Builds an entry that passes the rules for windows. The full name goes into both fullName and the
// download address, so whatever owner and name are given, the two agree; changing one of them by
// hand afterwards gives an entry that is dropped.
SortedJson entry(const std::string& owner, const std::string& name) {
  std::string full = owner + "/" + name;
  // A braced list becomes a JSON object when each of its elements is a pair that starts with a
  // string. That is why downloads, with its single member windows, needs the doubled braces.
  return SortedJson{
      {"owner", owner},
      {"name", name},
      {"fullName", full},
      {"description", "A desktop app"},
      {"stars", 10},
      {"forks", 1},
      {"license", "MIT"},
      {"topics", SortedJson::array({"desktop"})},
      {"pushedAt", "2026-11-01T00:00:00Z"},
      {"language", "Rust"},
      {"version", "v1.0.0"},
      {"downloads",
       {{"windows",
         {{"url", "https://github.com/" + full + "/releases/download/v1.0.0/setup.exe"},
          {"name", "setup.exe"},
          {"size", 1000},
          {"file", true}}}}},
  };
}

// Builds an overlay entry: a valid entry with the curated members on top, which the rules let pass
// as extra keys. The title comes from the name, so curated("ACME", "one", "developer") is titled
// "one title", and a merge test can tell it from a publisher's title.
SortedJson curated(const std::string& owner, const std::string& name, const std::string& category) {
  SortedJson e = entry(owner, name);
  e["title"] = name + " title";
  e["summary"] = "中文简介";
  e["categories"] = SortedJson::array({category});
  e["manifest"] = "Extras/" + name + ".json";
  // The digest sits inside the download and not beside it, so the merge test can see that a
  // matched entry keeps its own download and takes no digest over.
  e["downloads"]["windows"]["digest"] = "sha256:" + std::string(64, '0');
  return e;
}

// SortedJson writes its keys in byte order, so apps stands before generatedAt in this text,
// whatever the order here.
std::string document(const std::vector<SortedJson>& apps, std::string generated = kBuiltinTime) {
  return SortedJson{{"generatedAt", generated}, {"apps", apps}}.dump();
}

// Keeps the catalogue's order, so a comparison with this list tests the order as well as the set
// of names.
std::vector<std::string> names(const Catalog& c) {
  std::vector<std::string> out;
  for (const auto& e : c.apps) out.push_back(e["fullName"].get<std::string>());
  return out;
}

TEST(HasReleasePrefixTest, ByteExact) {
  EXPECT_TRUE(has_release_prefix("a/b", "https://github.com/a/b/releases/download/v1/x.exe", kWeb));
  // Each address differs from the prefix in one way: the owner's letter case, a repository name
  // that only begins with b, another path under releases, plain http, another host, and no slash
  // after download.
  for (std::string_view url :
       {"https://github.com/A/b/releases/download/v1/x.exe",
        "https://github.com/a/bc/releases/download/v1/x.exe",
        "https://github.com/a/b/releases/latest", "http://github.com/a/b/releases/download/v1/x",
        "https://objects.github.com/a/b/releases/download/v1/x",
        "https://github.com/a/b/releases/download"})
    EXPECT_FALSE(has_release_prefix("a/b", url, kWeb)) << url;
}

// One change to a valid entry and whether the entry is still kept after it; what names the case
// when a check fails.
struct RuleCase {
  const char* what;
  std::function<void(SortedJson&)> change;
  bool kept;
};

// Changes to the valid entry("Acme", "App"), one rule each.
const std::vector<RuleCase>& rule_cases() {
  // Built on the first call and kept until the program ends, so the reference stays good for both
  // tests that walk the list.
  static const std::vector<RuleCase> cases = {
      {"valid as is", [](SortedJson&) {}, true},
      {"topics empty", [](SortedJson& e) { e["topics"] = SortedJson::array(); }, true},
      {"screenshots null", [](SortedJson& e) { e["screenshots"] = nullptr; }, true},
      {"screenshots of strings", [](SortedJson& e) { e["screenshots"] = {"https://x/1.png"}; }, true},
      {"language, icon, version null", [](SortedJson& e) {
         // For these three members null counts the same as absent. A value of the wrong type, as
         // in the cases further down, drops the entry.
         e["language"] = nullptr;
         e["icon"] = nullptr;
         e["version"] = nullptr;
       }, true},
      {"language, icon, version absent", [](SortedJson& e) {
         e.erase("language");
         e.erase("icon");
         e.erase("version");
       }, true},
      {"stars 0", [](SortedJson& e) { e["stars"] = 0; }, true},
      {"extra keys pass", [](SortedJson& e) { e["newKey"] = {{"x", 1}}; }, true},
      {"fullName missing", [](SortedJson& e) { e.erase("fullName"); }, false},
      {"fullName without slash", [](SortedJson& e) { e["fullName"] = "ab"; }, false},
      {"fullName not a name", [](SortedJson& e) { e["fullName"] = "a/b/c"; }, false},
      {"owner differs in case", [](SortedJson& e) { e["owner"] = "acme"; }, false},
      {"name missing", [](SortedJson& e) { e.erase("name"); }, false},
      {"stars -1", [](SortedJson& e) { e["stars"] = -1; }, false},
      {"stars 12.5", [](SortedJson& e) { e["stars"] = 12.5; }, false},
      {"stars as text", [](SortedJson& e) { e["stars"] = "12"; }, false},
      {"license null", [](SortedJson& e) { e["license"] = nullptr; }, false},
      {"description missing", [](SortedJson& e) { e.erase("description"); }, false},
      {"pushedAt a number", [](SortedJson& e) { e["pushedAt"] = 1; }, false},
      {"language a number", [](SortedJson& e) { e["language"] = 3; }, false},
      {"icon an object", [](SortedJson& e) { e["icon"] = SortedJson::object(); }, false},
      {"version true", [](SortedJson& e) { e["version"] = true; }, false},
      {"screenshots [1]", [](SortedJson& e) { e["screenshots"] = {1}; }, false},
      {"screenshots a string", [](SortedJson& e) { e["screenshots"] = "x"; }, false},
      {"topics missing", [](SortedJson& e) { e.erase("topics"); }, false},
      {"topics null", [](SortedJson& e) { e["topics"] = nullptr; }, false},
      {"topics with a number", [](SortedJson& e) { e["topics"] = {"a", 2}; }, false},
      {"no windows download", [](SortedJson& e) { e["downloads"].erase("windows"); }, false},
      {"downloads an array", [](SortedJson& e) { e["downloads"] = SortedJson::array(); }, false},
      {"file false", [](SortedJson& e) { e["downloads"]["windows"]["file"] = false; }, false},
      {"file missing", [](SortedJson& e) { e["downloads"]["windows"].erase("file"); }, false},
      {"size -1", [](SortedJson& e) { e["downloads"]["windows"]["size"] = -1; }, false},
      {"name missing", [](SortedJson& e) { e["downloads"]["windows"].erase("name"); }, false},
      {"download of another repository",
       [](SortedJson& e) {
         // The address is well formed, but it belongs to a repository other than the Acme/App that
         // the entry names.
         e["downloads"]["windows"]["url"] =
             "https://github.com/Other/app/releases/download/v1/setup.exe";
       }, false},
      {"download address in other letter case",
       [](SortedJson& e) {
         // The address is compared byte for byte, so acme in place of Acme drops the entry,
         // although the check for duplicates treats the two as one name.
         e["downloads"]["windows"]["url"] =
             "https://github.com/acme/App/releases/download/v1/setup.exe";
       }, false},
  };
  return cases;
}

TEST(ValidateCatalogEntryTest, EachRuleDropsTheEntry) {
  const auto& cases = rule_cases();
  for (const auto& c : cases) {
    SortedJson e = entry("Acme", "App");
    c.change(e);
    // A new set for each case: the cases share the name Acme/App, and a kept one would make the
    // next look like a duplicate.
    std::unordered_set<std::string> taken_names;
    EXPECT_EQ(validate_catalog_entry(e, kPlatform, taken_names, kWeb), c.kept) << c.what;
    // A kept entry leaves its name in the set in lower case; a dropped one leaves nothing, so it
    // cannot block a later valid entry of that name.
    EXPECT_EQ(taken_names.count("acme/app"), c.kept ? 1u : 0u) << c.what;
  }
}

TEST(ValidateCatalogEntryTest, OtherPlatformsAreReadTheSameWay) {
  SortedJson e = entry("Acme", "App");
  // Copied before the windows member is erased, so the linux download is the same valid one.
  e["downloads"]["linux"] = e["downloads"]["windows"];
  e["downloads"].erase("windows");
  std::unordered_set<std::string> taken_names;
  // Refused for lack of a windows download. The name must stay untaken here, or the next call with
  // the same set would refuse the entry as a duplicate.
  EXPECT_FALSE(validate_catalog_entry(e, "windows", taken_names, kWeb));
  EXPECT_TRUE(validate_catalog_entry(e, "linux", taken_names, kWeb));
}

TEST(ParseCatalogTest, KeepsValidEntriesInOrderFirstOfEachLetterCase) {
  SortedJson broken = entry("Dup", "App");
  broken["stars"] = -1;
  // Six entries go in and three come out: the broken one fails on its stars, DUP/APP repeats
  // dup/app, and ACME/one repeats Acme/One. The first valid spelling is the one kept.
  auto parsed = parse_catalog(
      document({entry("Acme", "One"), broken, entry("dup", "app"), entry("DUP", "APP"),
                entry("Acme", "Two"), entry("ACME", "one")}),
      kWeb);
  ASSERT_TRUE(parsed) << parsed.error().text;
  EXPECT_EQ(parsed->generated_at, kBuiltinTime);
  // The invalid Dup/App does not block the later valid dup/app.
  EXPECT_EQ(names(*parsed), (std::vector<std::string>{"Acme/One", "dup/app", "Acme/Two"}));
}

TEST(ParseCatalogTest, UnreadableDocuments) {
  std::string valid = document({entry("Acme", "One")});
  // An element of apps that is not an object, such as 1, makes the whole text unreadable, whereas
  // an object that breaks a rule is only dropped. In that case the time "x" is no valid time
  // either, yet the format error is the one reported.
  for (const std::string& text : std::vector<std::string>{
           "{", "[]", "null",
           R"({"apps":[]})", R"({"generatedAt":"x"})",
           R"({"generatedAt":1,"apps":[]})", R"({"generatedAt":"x","apps":{}})",
           R"({"generatedAt":"x","apps":[1]})",
           R"({"generatedAt":"x","generatedAt":"y","apps":[]})",
           valid + " x", valid + "\n}",
           // A key twice inside an entry makes the whole document unreadable.
           valid.substr(0, valid.size() - 3) + R"(,"stars":11}]})",
       }) {
    auto parsed = parse_catalog(text, kWeb);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().text, "目录格式无效") << text;
  }
  // Whitespace around the document is accepted; any other text after it, as in the cases above, is
  // not.
  EXPECT_TRUE(parse_catalog(" \r\n" + valid + " \t\r\n", kWeb));
  // An unknown member at the top is passed over. Here generatedAt also stands before apps, the
  // reverse of what document() writes, so the reader may not depend on the order.
  EXPECT_TRUE(parse_catalog(
      R"({"other":1,"generatedAt":"2026-12-17T10:08:36.998Z","apps":[)" + entry("a", "b").dump() +
          "]}",
      kWeb));
}

// parse_catalog reads the rules from the text itself; it must keep exactly
// what validate_catalog_entry keeps of the same entry read by parse_strict.
TEST(ParseCatalogTest, ReadsTheEntryRulesFromTheText) {
  // Wraps one entry in a document and tells whether it survives. With a single entry, a drop
  // leaves the catalogue empty and must give the error for that; the format error would mean that
  // the text was unreadable, which is a different result and fails the check.
  auto kept_from_text = [](const std::string& entry_text) {
    auto parsed = parse_catalog(
        R"({"generatedAt":"2026-12-17T10:08:36.998Z","apps":[)" + entry_text + "]}", kWeb);
    if (!parsed) {
      EXPECT_EQ(parsed.error().text, "未找到适用于当前系统的有效目录") << entry_text;
    }
    return parsed && parsed->apps.size() == 1;
  };
  // The slower route to the same answer: the entry is first turned into a value and then judged by
  // validate_catalog_entry, with an empty set of names so that nothing counts as a duplicate.
  auto kept_as_value = [](const std::string& entry_text) {
    auto value = json::parse_strict(entry_text);
    std::unordered_set<std::string> taken_names;
    return value && validate_catalog_entry(*value, kPlatform, taken_names, kWeb);
  };
  for (const auto& c : rule_cases()) {
    SortedJson e = entry("Acme", "App");
    // The same changes as in the validation test, now sent through the text reader.
    c.change(e);
    EXPECT_EQ(kept_from_text(e.dump()), c.kept) << c.what;
  }
  // Numbers as written, which a value built from them no longer shows.
  std::string valid = entry("Acme", "App").dump();
  // Replaces the first match of from in the valid text. It has to be present exactly as dump()
  // writes it, without spaces: otherwise find gives npos and replace throws.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = valid;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // 1.0 and 1e2 are whole numbers but written as fractions or powers, so they are dropped.
  // 18446744073709551615 is the largest unsigned 64-bit value and is kept; one more drops the
  // entry without making the text unreadable. For -0 the expected answer is computed, so the case
  // only asks both routes to agree. An escaped A equals a plain one, while a trailing NUL counts
  // as a character and makes name differ from fullName.
  struct Case {
    std::string text;
    bool kept;
  } cases[] = {
      {with(R"("stars":10)", R"("stars":1.0)"), false},
      {with(R"("stars":10)", R"("stars":1e2)"), false},
      {with(R"("stars":10)", R"("stars":18446744073709551615)"), true},
      {with(R"("stars":10)", R"("stars":18446744073709551616)"), false},
      {with(R"("stars":10)", R"("stars":-0)"), kept_as_value(with(R"("stars":10)", R"("stars":-0)"))},
      {with(R"("size":1000)", R"("size":-1000)"), false},
      {with(R"("file":true)", R"("file":1)"), false},
      {with(R"("name":"App")", R"("name":"\u0041pp")"), true},
      {with(R"("name":"App")", R"("name":"App\u0000")"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kept_from_text(c.text), c.kept) << c.text;
    // Judged by both routes, so a change to one reader that the other does not follow shows up
    // here.
    EXPECT_EQ(kept_as_value(c.text), c.kept) << c.text;
  }
}

TEST(ParseCatalogTest, KeyTwiceInADroppedEntryOrAnIgnoredMemberIsUnreadable) {
  SortedJson dropped = entry("Acme", "Two");
  // Breaks a rule, so the entry would be dropped; the twice-given key must be noticed in it all
  // the same.
  dropped["stars"] = -1;
  // Each text below also holds this valid entry, so a failure cannot come from an empty catalogue.
  std::string valid = entry("Acme", "One").dump();
  std::string twice = dropped.dump();
  std::string head = R"({"generatedAt":"2026-12-17T10:08:36.998Z","apps":[)";
  for (const std::string& text : {
           head + valid + "," + twice.substr(0, twice.size() - 1) + R"(,"forks":2}]})",
           [&] {
             // Puts a second file key deep inside the entry, in the windows object, directly in
             // front of the first.
             std::string t = twice;
             t.insert(t.find(R"("file":true)"), R"("file":false,)");
             return head + valid + "," + t + "]}";
           }(),
           [&] {
             // Many keys, the twice-given one far apart.
             SortedJson wide = dropped;
             // Adds k0 to k39 and then gives k0 again as the last member, so a check that compares
             // only neighbouring keys would miss it.
             for (int i = 0; i < 40; ++i) wide["k" + std::to_string(i)] = i;
             std::string t = wide.dump();
             return head + valid + "," + t.substr(0, t.size() - 1) + R"(,"k0":0}]})";
           }(),
           R"({"other":[{"a":1,"a":1}],)" + head.substr(1) + valid + "]}",
           head + valid + R"(],"apps":[)" + valid + "]}",
       }) {
    auto parsed = parse_catalog(text, kWeb);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().text, "目录格式无效") << text;
  }
}

TEST(ParseCatalogTest, NoValidEntryOrBadTime) {
  SortedJson elsewhere = entry("Acme", "One");
  // The address is a proper release address, but for Else/where and not for Acme/One, so the only
  // entry is dropped.
  elsewhere["downloads"]["windows"]["url"] = "https://github.com/Else/where/releases/download/1/x";
  // Two kinds of failure share one error text: no entry is left, or the time is not in the one
  // accepted form. The time cases carry a valid entry, so the time alone decides them; 30 February
  // has the right shape and fails as a day.
  struct Case {
    std::string text;
    const char* what;
  } cases[] = {
      {document({}), "no entries"},
      {document({elsewhere}), "only download points at another repository"},
      {document({entry("a", "b")}, "2026-12-17 10:08:36.998Z"), "blank for T"},
      {document({entry("a", "b")}, "2026-12-17T10:08:36Z"), "no milliseconds"},
      {document({entry("a", "b")}, "2026-12-17T10:08:36.998+"), "no Z"},
      {document({entry("a", "b")}, "2026-02-30T10:08:36.998Z"), "no such day"},
      {document({entry("a", "b")}, ""), "empty"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_catalog(c.text, kWeb);
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_EQ(parsed.error().text, "未找到适用于当前系统的有效目录") << c.what;
  }
}

// REQUIRES: both texts outlive the answer (Sources holds views).
Sources sources_with(std::string_view builtin, std::string_view overlay) {
  return Sources{builtin, overlay, std::string(kWeb)};
}

// A kept entry may carry a value nested up to the reader's limit (the entry
// itself lies at depth 3); one level more, anywhere in the document, makes it
// unreadable, and a start given such a copy keeps the built-in one.
TEST(ParseCatalogTest, NestingPastTheLimitIsUnreadable) {
  using testing::with_deep_member;
  // Later than the built-in time, so a cached copy made with it wins whenever it can be read.
  const std::string head = R"({"generatedAt":"2027-01-01T00:00:00.000Z","apps":[)";
  const std::string one = entry("Acme", "One").dump();
  // The document, the apps array and the entry take up three levels, which leaves kMaxDepth - 3
  // for a value inside the entry.
  const std::size_t deepest = json::kMaxDepth - 3;
  struct Case {
    const char* what;
    std::string text;
    bool read;
  } cases[] = {
      {"an entry's key at the limit", head + with_deep_member(one, deepest) + "]}", true},
      {"an entry's key one past it", head + with_deep_member(one, deepest + 1) + "]}", false},
      {"an entry's key far too deep", head + with_deep_member(one) + "]}", false},
      {"a dropped entry's key far too deep", head + one + "," + with_deep_member("{}") + "]}", false},
      {"an ignored member far too deep", with_deep_member(head + one + "]}"), false},
      {"far too deep and a number beyond 64 bits",
       head + with_deep_member(one) + "],\"n\":184467440737095516160}", false},
  };
  // The built-in copy and the overlay are both sound, so the start must succeed in each case and
  // only the cached text decides which copy is used.
  std::string builtin = document({entry("Built", "In")});
  std::string overlay = document({curated("Cur", "Ated", "ai")}, "2026-12-18T09:30:19.414Z");
  for (const auto& c : cases) {
    auto parsed = parse_catalog(c.text, kWeb);
    ASSERT_EQ(parsed.has_value(), c.read) << c.what;
    if (!parsed) {
      EXPECT_EQ(parsed.error().text, "目录格式无效") << c.what;
    }
    // The same text as a cached row: if it is unreadable, the start does not fail but falls back.
    auto chosen = choose_kept(sources_with(builtin, overlay), c.text);
    ASSERT_TRUE(chosen) << c.what;
    // The time tells which copy was chosen, since the merge keeps the time of its base.
    EXPECT_EQ(chosen->generated_at, c.read ? "2027-01-01T00:00:00.000Z" : kBuiltinTime) << c.what;
    if (c.read) {
      // The overlay has no Acme/One, so the entry must come through the merge unchanged, with its
      // deeply nested member.
      EXPECT_EQ(chosen->apps.find("Acme/One"), parsed->apps[0]) << c.what;
    }
  }
}

TEST(MergeCatalogTest, OverlayEnrichesMatchesAndAppendsTheRest) {
  // A published entry that carries the curated members itself. The merge has to replace or remove
  // them, so that a publisher cannot set its own category or manifest.
  SortedJson carrying = entry("Acme", "One");
  carrying["manifest"] = "Main/evil.json";
  carrying["title"] = "Publisher title";
  carrying["summary"] = "publisher summary";
  carrying["localCategory"] = "games";
  std::string overlay = document(
      {curated("ACME", "one", "developer"), curated("Fresh", "App", "media"),
       [] {
         // An overlay entry without summary and with an empty list of categories, to see what the
         // merge makes of an appended entry that lacks them.
         SortedJson bare = curated("Bare", "App", "x");
         bare.erase("summary");
         bare["categories"] = SortedJson::array();
         return bare;
       }()},
      "2026-12-18T09:30:19.414Z");
  std::string builtin = document({carrying, entry("Acme", "Two")});
  Sources sources = sources_with(builtin, overlay);

  auto parsed = parse_catalog(builtin, kWeb);
  ASSERT_TRUE(parsed);
  // parsed is moved from here and must not be read afterwards; the checks use merged.
  auto merged = merge_catalog_manifest(std::move(*parsed), sources);
  ASSERT_TRUE(merged) << merged.error().text;
  // The time stays that of the base document, although the overlay's is later.
  EXPECT_EQ(merged->generated_at, kBuiltinTime);
  // Base entries come first in their order, then the unmatched overlay entries in theirs. ACME/one
  // met Acme/One without regard to letter case, so it is not appended.
  EXPECT_EQ(names(*merged), (std::vector<std::string>{"Acme/One", "Acme/Two", "Fresh/App", "Bare/App"}));

  const SortedJson& one = merged->apps[0];
  // Made from the overlay's name "one", so this is the curated title and not the publisher's.
  EXPECT_EQ(one["title"], "one title");
  EXPECT_EQ(one["summary"], "中文简介");
  EXPECT_EQ(one["localCategory"], "developer");
  // Only those three come across: no manifest, no categories, no digest.
  EXPECT_FALSE(one.contains("manifest"));
  EXPECT_FALSE(one.contains("categories"));
  EXPECT_FALSE(one["downloads"]["windows"].contains("digest"));
  // The match ignores letter case, but the published spelling stays: Acme and not the overlay's
  // ACME.
  EXPECT_EQ(one["owner"], "Acme");

  // No overlay entry matches this one, so the merge adds nothing to it.
  const SortedJson& two = merged->apps[1];
  EXPECT_FALSE(two.contains("title"));
  EXPECT_FALSE(two.contains("localCategory"));

  const SortedJson& fresh = merged->apps[2];
  // An appended entry keeps what a matched one does not take over: its manifest, categories and
  // digest. localCategory is added from the first category.
  EXPECT_EQ(fresh["manifest"], "Extras/App.json");
  EXPECT_EQ(fresh["localCategory"], "media");
  EXPECT_EQ(fresh["categories"], SortedJson::array({"media"}));
  EXPECT_TRUE(fresh["downloads"]["windows"].contains("digest"));

  const SortedJson& bare = merged->apps[3];
  // With no category to take, localCategory is still set, to null. A missing summary stays missing
  // in an appended entry, unlike in a matched one, where it becomes null.
  EXPECT_TRUE(bare["localCategory"].is_null());
  EXPECT_FALSE(bare.contains("summary"));
}

TEST(MergeCatalogTest, MatchWithoutOverlaySummaryGetsNull) {
  SortedJson overlay_entry = curated("Acme", "One", "system");
  // Without these two the match has no summary and no category to hand over, only a title.
  overlay_entry.erase("summary");
  overlay_entry.erase("categories");
  std::string overlay = document({overlay_entry}, "2026-12-18T09:30:19.414Z");
  Sources sources = sources_with("", overlay);
  // The base is passed in already parsed, so sources serves here for its overlay.
  auto merged = merge_catalog_manifest(*parse_catalog(document({entry("Acme", "One")}), kWeb), sources);
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->apps.size(), 1u);
  // Null is written and the key is not left out: reading an absent key of a const value would not
  // be allowed, and code that uses a matched entry can count on finding it.
  EXPECT_TRUE(merged->apps[0]["summary"].is_null());
  EXPECT_TRUE(merged->apps[0]["localCategory"].is_null());
  EXPECT_EQ(merged->apps[0]["title"], "One title");
}

TEST(MergeCatalogTest, BrokenOverlayFailsTheMerge) {
  // A readable base does not help: the merge needs the overlay and hands on its format error.
  Sources sources = sources_with("", "[");
  auto merged = merge_catalog_manifest(*parse_catalog(document({entry("a", "b")}), kWeb), sources);
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().text, "目录格式无效");
}

TEST(ChooseCatalogTest, CachedCopyOnlyWhenReadableAndNotOlder) {
  std::string builtin = document({entry("Built", "In")});
  std::string overlay = document({curated("Cur", "Ated", "ai")}, "2026-12-18T09:30:19.414Z");
  Sources sources = sources_with(builtin, overlay);
  // first is the name expected at the front of the result, which tells the built-in copy from the
  // cached one. The older row is older by one millisecond, so the comparison must use the whole
  // time; an equally old row already wins.
  struct Case {
    std::optional<std::string> cached;
    const char* first;
    const char* what;
  } cases[] = {
      {std::nullopt, "Built/In", "no row"},
      {"garbage", "Built/In", "unreadable row"},
      {document({}, "2027-01-01T00:00:00.000Z"), "Built/In", "row without valid entries"},
      {document({entry("Cache", "D")}, "2026-12-17T10:08:36.997Z"), "Built/In", "older row"},
      {document({entry("Cache", "D")}, kBuiltinTime), "Cache/D", "equally old row"},
      {document({entry("Cache", "D")}, "2027-01-01T00:00:00.000Z"), "Cache/D", "newer row"},
  };
  for (const auto& c : cases) {
    auto chosen = choose_catalog(sources, c.cached);
    ASSERT_TRUE(chosen) << c.what;
    // The overlay entry follows whichever copy was chosen, so a cached copy is merged in the same
    // way as the built-in one.
    EXPECT_EQ(names(*chosen), (std::vector<std::string>{c.first, "Cur/Ated"})) << c.what;
  }
  // A broken cached row is passed over, but a broken built-in copy fails the choice, since it is
  // always read.
  auto broken = choose_catalog(sources_with("{}", overlay), std::nullopt);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text, "目录格式无效");
}

// The kept form written straight from the documents is what the choice made
// step by step on values gives (parse both, keep the row when it is not
// older, merge): the same choice, text, names and failures, also for odd
// values, keys twice and texts only the slower reading takes.
TEST(ChooseKeptTest, WritesWhatKeepingTheChosenValuesWrites) {
  // The reference that choose_kept is measured against, put together from parse_catalog and
  // merge_catalog_manifest.
  auto step_by_step = [](const Sources& sources, const std::optional<std::string>& cached) -> Result<Catalog> {
    // The built-in copy is read first, and its error ends the steps, even when a cached copy would
    // do.
    ZX_TRY(Catalog chosen, parse_catalog(sources.builtin, kWeb));
    if (cached) {
      auto fetched = parse_catalog(*cached, kWeb);
      // Times are compared as text. That gives the order in time because the accepted form has a
      // fixed width and runs from the year down to milliseconds. A row that failed to parse is
      // ignored without an error.
      if (fetched && fetched->generated_at >= chosen.generated_at) chosen = std::move(*fetched);
    }
    return merge_catalog_manifest(std::move(chosen), sources);
  };
  SortedJson odd = entry("Odd", "Values");
  // Values a writer can easily get wrong: keys out of order at several depths, an empty key, a key
  // with a quote, control characters, non-ASCII text, negative zero, and very large and small
  // numbers. The literal is raw, so the parser and not C++ reads the escapes.
  odd["odd"] = SortedJson::parse(R"({"z":1,"a":[1.5,-2,0,-0.0,1e300,2.5e-8,true,null,"q\"b\\s\n\t\u0001\u001f\u007f é 中 😀"],
                              "B":{},"é":[],"Z":{"y":[{"b":1,"a":2}]}, "k\"ey":"v", "":0})");
  odd["neg"] = -7;
  // Does not fit a signed 64-bit integer, so a writer that goes through one would change it.
  odd["max"] = std::numeric_limits<std::uint64_t>::max();
  SortedJson titled = entry("Acme", "One");
  // Members of a published entry that the merge replaces or removes; Acme/One is matched by the
  // overlay's ACME/one.
  titled["manifest"] = "Main/evil.json";
  titled["title"] = "Publisher title";
  titled["localCategory"] = "games";
  SortedJson bare = curated("Bare", "App", "x");
  bare.erase("summary");
  bare["categories"] = SortedJson::array();
  // The overlay entry brings its own localCategory while its categories are empty, so both routes
  // have to treat the given one alike.
  bare["localCategory"] = "given";
  // categories is a string here and not a list, in an overlay entry whose name matches the
  // published Acme/Two.
  SortedJson listless = curated("Acme", "Two", "x");
  listless["categories"] = "not a list";

  const std::string builtin = document({titled, entry("Acme", "Two"), odd, entry("Acme", "Three")});
  const std::string overlay =
      document({curated("ACME", "one", "developer"), curated("Fresh", "App", "media"), bare, listless},
               "2026-12-18T09:30:19.414Z");
  // Beyond 64 bits: simdjson refuses it, nlohmann reads it as a double.
  std::string huge = document({entry("Huge", "Number")}, "2027-01-01T00:00:00.000Z");
  // Inserted in front of stars, inside the entry, so the entry still passes the rules and the
  // large number is only an extra key.
  huge.insert(huge.find("\"stars\""), "\"huge\":184467440737095516160,");
  std::string twice_kept = document({entry("Cache", "D")}, "2027-01-01T00:00:00.000Z");
  // Gives stars a second time, in an entry that would otherwise be kept.
  twice_kept.insert(twice_kept.find("\"stars\""), "\"stars\":3,");
  // The object with only x lacks the required members and would be dropped. rfind then lands on
  // its key, and x stands there twice.
  std::string twice_dropped = document({entry("Cache", "D"), SortedJson{{"x", 1}}}, "2027-01-01T00:00:00.000Z");
  twice_dropped.insert(twice_dropped.rfind("\"x\""), "\"x\":2,");

  struct Case {
    // The strings are held by the case itself, because the Sources made in the loop only views
    // them.
    std::string builtin, overlay;
    std::optional<std::string> cached;
    const char* what;
  } cases[] = {
      {builtin, overlay, std::nullopt, "built-in only"},
      {builtin, overlay, document({odd, entry("Cache", "D")}, kBuiltinTime), "equally old row"},
      {builtin, overlay, document({entry("Cache", "D")}, "2026-12-17T10:08:36.997Z"), "older row"},
      {builtin, overlay, "garbage", "unreadable row"},
      {builtin, overlay, document({}, "2027-01-01T00:00:00.000Z"), "row without valid entries"},
      {builtin, overlay, huge, "row only the slower reading takes"},
      {builtin, overlay, twice_kept, "row with a key twice in a kept entry"},
      {builtin, overlay, twice_dropped, "row with a key twice in a dropped entry"},
      {builtin, huge, std::nullopt, "overlay only the slower reading takes"},
      {huge, overlay, std::nullopt, "built-in only the slower reading takes"},
      {twice_kept, overlay, std::nullopt, "built-in with a key twice"},
      {"{}", overlay, std::nullopt, "unreadable built-in"},
      {document({}), overlay, std::nullopt, "built-in without valid entries"},
      {builtin, "[", std::nullopt, "unreadable overlay"},
      {builtin, document({SortedJson{{"x", 1}}}), std::nullopt, "overlay without valid entries"},
  };
  for (const auto& c : cases) {
    Sources sources = sources_with(c.builtin, c.overlay);
    auto by_values = step_by_step(sources, c.cached);
    auto written = choose_kept(sources, c.cached);
    // Checked first, since the lines below read either the error or the value of both results.
    ASSERT_EQ(written.has_value(), by_values.has_value()) << c.what;
    if (!by_values) {
      EXPECT_EQ(written.error().text, by_values.error().text) << c.what;
      // Both failed with the same text, so there is no catalogue to compare.
      continue;
    }
    EXPECT_EQ(to_json_text(*written), to_json_text(*by_values)) << c.what;
    // The equal text shows what was written; the size and the lookups below show that the index
    // kept beside it agrees. Equal sizes rule out extra entries that a search for the expected
    // names would not find.
    EXPECT_EQ(written->apps.size(), by_values->apps.size()) << c.what;
    for (const auto& name : names(*by_values)) EXPECT_TRUE(written->apps.contains(name)) << c.what << " " << name;
  }

  // The same comparison on the real built-in documents, against choose_catalog.
  auto embedded = embedded_sources("github.com");
  auto at_start = choose_kept(embedded, std::nullopt);
  ASSERT_TRUE(at_start) << at_start.error().text;
  EXPECT_EQ(to_json_text(*at_start), to_json_text(*choose_catalog(embedded, std::nullopt)));
}

// The keys the merge drops or sets are read like every other key: an entry
// that gives one twice, or a value of one with a key twice, makes the text
// unreadable for a synchronisation and for the start alike, which then keeps
// the built-in copy.
TEST(ChooseKeptTest, AKeyTwiceIsUnreadableAlsoWhereTheMergeDropsIt) {
  // Inserts the member two times in front of stars, which each entry has. The entries passed in
  // must not hold the key already, or it would appear three times.
  auto twice = [](const SortedJson& e, const std::string& member) {
    std::string text = e.dump();
    return text.insert(text.find("\"stars\""), member + "," + member + ",");
  };
  // The document is put together as text because a SortedJson value cannot hold one key twice.
  auto in_document = [](const std::string& entry_text, const char* generated) {
    return R"({"generatedAt":")" + std::string(generated) + R"(","apps":[)" + entry_text + "]}";
  };
  const SortedJson cached = entry("Cache", "D");
  const SortedJson fresh = curated("Fresh", "App", "media");
  // curated decides which side the entry is put on: the overlay, where the failure ends the start,
  // or a published copy, where it only does so for the built-in one.
  struct Case {
    const char* what;
    std::string entry;  // one entry's text
    bool curated;       // true: an overlay entry, false: a published one
  } cases[] = {
      {"title twice", twice(cached, R"("title":"a")"), false},
      {"summary twice", twice(cached, R"("summary":"a")"), false},
      {"manifest twice", twice(cached, R"("manifest":"Main/a.json")"), false},
      {"localCategory twice", twice(cached, R"("localCategory":"games")"), false},
      {"a key twice inside title", [&] {
         // title itself appears once; the repeated key is inside its value, which the merge would
         // replace or leave alone but never look into.
         std::string text = cached.dump();
         return text.insert(text.find("\"stars\""), R"("title":{"x":1,"x":2},)");
       }(), false},
      {"overlay entry with localCategory twice", twice(fresh, R"("localCategory":"games")"), true},
      {"overlay entry with a key twice inside localCategory", [&] {
         std::string text = fresh.dump();
         return text.insert(text.find("\"stars\""), R"("localCategory":{"x":1,"x":2},)");
       }(), true},
  };
  const std::string builtin = document({entry("Built", "In")});
  const std::string overlay = document({curated("Cur", "Ated", "ai")}, "2026-12-18T09:30:19.414Z");
  for (const auto& c : cases) {
    if (c.curated) {
      const std::string broken = in_document(c.entry, "2026-12-18T09:30:19.414Z");
      // The built-in copy is sound and there is no cached row, so the error can only come from the
      // overlay.
      auto at_start = choose_kept(sources_with(builtin, broken), std::nullopt);
      ASSERT_FALSE(at_start) << c.what;
      EXPECT_EQ(at_start.error().text, "目录格式无效") << c.what;
      continue;
    }
    // Newer than the built-in copy, so the row would be chosen if it were readable; that makes the
    // fallback below a real test.
    const std::string row = in_document(c.entry, "2027-01-01T00:00:00.000Z");
    auto parsed = parse_catalog(row, kWeb);
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_EQ(parsed.error().text, "目录格式无效") << c.what;
    auto at_start = choose_kept(sources_with(builtin, overlay), row);
    ASSERT_TRUE(at_start) << c.what;
    // Built/In at the front shows that the broken row was passed over and the built-in copy merged
    // with the overlay.
    EXPECT_EQ(at_start->apps.full_names(), (std::vector<std::string>{"Built/In", "Cur/Ated"})) << c.what;
    // As the built-in copy, it fails the start.
    auto broken = choose_kept(sources_with(row, overlay), std::nullopt);
    ASSERT_FALSE(broken) << c.what;
    EXPECT_EQ(broken.error().text, "目录格式无效") << c.what;
  }
}

TEST(CatalogJsonTest, GeneratedAtFirstAndEntryKeysInByteOrder) {
  Catalog c;
  c.generated_at = kBuiltinTime;
  // Given out of order on purpose. By bytes Z (5A) comes before the underscore (5F), a (61), b
  // (62) and é (C3 in UTF-8); the nested keys y and x are sorted too.
  c.apps.push_back(SortedJson{{"b", 1}, {"Z", 2}, {"a", {{"y", 1}, {"x", 2}}}, {"é", 3}, {"_", 4}});
  EXPECT_EQ(to_json(c).dump(),
            R"({"generatedAt":"2026-12-17T10:08:36.998Z","apps":[{"Z":2,"_":4,"a":{"x":2,"y":1},"b":1,"é":3}]})");
}

// The text written straight from the entries is the text of to_json, also
// for the whole catalogue in force at first start, for an empty one and for
// bytes that are not UTF-8 (replaced either way).
TEST(CatalogJsonTest, TextWrittenFromTheEntriesEqualsTheDumpOfToJson) {
  // -1 asks for compact text and false leaves non-ASCII characters unescaped. With replace, bytes
  // that are not UTF-8 become the replacement character; by default dump would throw on them.
  auto dump = [](const Catalog& c) { return to_json(c).dump(-1, ' ', false, SortedJson::error_handler_t::replace); };
  auto chosen = choose_catalog(embedded_sources("github.com"), std::nullopt);
  ASSERT_TRUE(chosen) << chosen.error().text;
  Catalog empty;
  Catalog odd;
  // The byte FF occurs nowhere in valid UTF-8, so the time has to go through the replacement too.
  odd.generated_at = "\xff";
  // C3 opens a two-byte character that the string ends before finishing. The second entry is an
  // empty object, so the writer must also cope with an entry without members.
  odd.apps = {SortedJson{{"k", "a\xC3"}, {"n", nullptr}}, SortedJson::object()};
  for (const Catalog* c : {&*chosen, &empty, &odd}) {
    EXPECT_EQ(to_json_text(*c), dump(*c));
    EXPECT_EQ(to_json_text(keep(*c)), dump(*c));  // the kept form writes the same text
  }
}

// The kept entries read back as they were, found only by a fullName that is a
// string equal byte for byte.
TEST(CatalogKeptTest, EntriesReadBackAndFoundByTheirExactName) {
  auto chosen = choose_catalog(embedded_sources("github.com"), std::nullopt);
  ASSERT_TRUE(chosen) << chosen.error().text;
  Kept kept = keep(*chosen);
  EXPECT_EQ(kept.generated_at, chosen->generated_at);
  // Compares all entries in order, so nothing may be lost or changed on the way into the kept form
  // and back.
  EXPECT_EQ(kept.apps.values(), chosen->apps);
  const SortedJson& last = chosen->apps.back();
  // Looks up the last entry, which in this catalogue was appended from the overlay.
  EXPECT_EQ(kept.apps.find(last["fullName"].get<std::string>()), last);

  // Two entries cannot be found by name: one has a number as fullName and one has none. They still
  // count towards the size and come back from values().
  Entries odd(std::vector<SortedJson>{SortedJson{{"fullName", "Acme/App"}, {"n", 1.5}}, SortedJson{{"fullName", 7}},
                                SortedJson::object(), SortedJson{{"fullName", "Acme/App2"}}});
  ASSERT_EQ(odd.size(), 4u);
  // Near misses must fail: other letter case, a name cut short, a trailing blank, and the texts
  // "7" and "" for the entries without a string name. Acme/App is also the beginning of Acme/App2,
  // and each must be found as itself.
  struct Case {
    std::string_view name;
    bool found;
  } cases[] = {{"Acme/App", true}, {"Acme/App2", true}, {"acme/app", false}, {"Acme/Ap", false},
               {"", false}, {"7", false}, {"Acme/App ", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(odd.contains(c.name), c.found) << c.name;
    // contains and find have to give the same answer for each name.
    EXPECT_EQ(odd.find(c.name).has_value(), c.found) << c.name;
  }
  // Entry 0 is the one with n, so this also shows that the lookup led to the right entry and not
  // to Acme/App2.
  EXPECT_EQ(odd.find("Acme/App")->at("n"), 1.5);
  EXPECT_EQ(odd.values(), (std::vector<SortedJson>{SortedJson{{"fullName", "Acme/App"}, {"n", 1.5}}, SortedJson{{"fullName", 7}},
                                             SortedJson::object(), SortedJson{{"fullName", "Acme/App2"}}}));
  // Values made in the program may nest deeper than a document read from
  // outside; they still read back.
  std::vector<SortedJson> deep{SortedJson{{"fullName", "Deep/App"}, {"x", SortedJson::parse(testing::nested_arrays(600))}}};
  EXPECT_EQ(Entries(deep).values(), deep);
  // Lists two names for four entries: those without a string fullName are left out, so this list
  // must not be matched by index with values().
  EXPECT_EQ(odd.full_names(), (std::vector<std::string>{"Acme/App", "Acme/App2"}));
  odd.clear();
  EXPECT_TRUE(odd.empty());
  // After clear the text is still a complete JSON array and not an empty string, so it can go into
  // a document as it is.
  EXPECT_EQ(odd.array_text(), "[]");
}

}  // namespace
}  // namespace zarnix::catalog
