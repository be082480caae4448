/*
 * Drives the `startup` command through the app fixture and checks the JSON snapshot it answers:
 * the order of its members, their contents on a fresh database and how they follow later changes.
 * The tests go through the fixture's call(), except one that dispatches by hand to reach the text
 * form of the answer. The later tests change the shared state_ through a command, the store or
 * plain SQL, then ask for a snapshot again. Each block that locks the store ends before the next
 * command is called.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "embedded/builtin_catalog.h"
#include "support/app_fixture.h"
#include "sync/sync.h"

namespace zarnix {
namespace {

namespace fs = std::filesystem;

class StartupTest : public testing::AppFixture {};

// Returns the member names in the order the object iterates them. Comparing the vector therefore
// checks order, and rejects an extra or missing member as well.
std::vector<std::string> keys(const OrderedJson& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

TEST_F(StartupTest, FirstStartSnapshot) {
  // Clears a value inherited from the environment. The empty packages object expected below
  // belongs to this case.
  unsetenv("LOCALAPPDATA");
  auto snapshot = call("startup", OrderedJson::object());
  ASSERT_TRUE(snapshot) << snapshot.error().text;
  EXPECT_EQ(keys(*snapshot),
            (std::vector<std::string>{"catalog", "charts", "monthly", "saved", "history", "machine"}));
  EXPECT_EQ(keys((*snapshot)["catalog"]), (std::vector<std::string>{"generatedAt", "apps"}));
  EXPECT_EQ((*snapshot)["catalog"]["apps"].size(), 399u);
  // The dumped text is compared, so member order and the exact form of the zero and empty values
  // count too.
  EXPECT_EQ((*snapshot)["charts"].dump(), R"({"entries":{},"checked":0,"next":0,"warning":""})");
  EXPECT_EQ((*snapshot)["monthly"]["checked"], 0);
  EXPECT_EQ((*snapshot)["monthly"]["issues"].size(), 20u);
  EXPECT_EQ((*snapshot)["saved"], OrderedJson::array());
  EXPECT_EQ((*snapshot)["history"], OrderedJson::array());
  const OrderedJson& machine = (*snapshot)["machine"];
  EXPECT_EQ(keys(machine), (std::vector<std::string>{"platform", "arch", "packages", "directory"}));
  EXPECT_EQ(machine["platform"], "windows");
  EXPECT_TRUE(machine["arch"] == "x64" || machine["arch"] == "ARM64" || machine["arch"] == "x86");
  EXPECT_EQ(machine["packages"], OrderedJson::object());
  EXPECT_EQ(machine["directory"], (dir_ / "Downloads").string());
}

TEST_F(StartupTest, PackagesListEveryWingetRowWhenWingetIsThere) {
  auto local = dir_ / "local";
  fs::create_directories(local / "Microsoft/WindowsApps");
  // A zero-byte file is enough to get the full package list, so its presence counts and not its
  // content. The directories have to exist first, since an ofstream does not create them.
  std::ofstream(local / "Microsoft/WindowsApps/winget.exe") << "";
  setenv("LOCALAPPDATA", local.c_str(), 1);
  auto snapshot = call("startup", OrderedJson::object());
  // Unset before the first ASSERT: a failing one returns from the test and would leave the
  // variable set for later tests in the same process.
  unsetenv("LOCALAPPDATA");
  ASSERT_TRUE(snapshot);
  const OrderedJson& packages = (*snapshot)["machine"]["packages"];
  ASSERT_EQ(packages.size(), 19u);
  EXPECT_EQ(packages["eythaann/Seelen-UI"], "Seelen.SeelenUI");
  auto names = keys(packages);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST_F(StartupTest, SnapshotsAreIndependentAndSeeFavourites) {
  auto first = call("startup", OrderedJson::object());
  ASSERT_TRUE(first);
  std::string repo = (*first)["catalog"]["apps"][0]["fullName"];
  ASSERT_TRUE(call("favorite", OrderedJson{{"repo", repo}, {"saved", true}}));
  auto second = call("startup", OrderedJson::object());
  ASSERT_TRUE(second);
  // Compared only after the favourite was stored: the first snapshot must still hold its empty
  // list, so it is a value and not a view of the live state.
  EXPECT_EQ((*first)["saved"], OrderedJson::array());
  EXPECT_EQ((*second)["saved"], OrderedJson::array({repo}));
}

// The answer as the shell and the test host write it, without reading it
// back: the kept catalogue text spliced in front of the other members.
TEST_F(StartupTest, AnswerTextIsTheCompactDumpOfTheSnapshotInBothForms) {
  // Starts as a failure, so a dispatch that returns true without ever calling back is caught by
  // the ASSERT on the answer.
  Result<Answer> answer = fail("no answer");
  CommandCall c{"startup", OrderedJson::object(), [&](Result<Answer> r) { answer = std::move(r); }};
  ASSERT_TRUE(dispatch_command(c, CommandContext{state_, handle_}));
  ASSERT_TRUE(answer) << answer.error().text;
  OrderedJson value = *answer;
  // An indent of -1 gives the compact form, `ascii` escapes every character beyond ASCII, and the
  // replace handler substitutes invalid UTF-8 where the default would throw.
  for (bool ascii : {false, true}) {
    EXPECT_EQ(answer->dump(ascii), value.dump(-1, ' ', ascii, OrderedJson::error_handler_t::replace)) << ascii;
  }
  EXPECT_EQ(Answer(OrderedJson{{"a", "é"}}).dump(true), R"({"a":"\u00e9"})");
}

// The kept text belongs to one catalogue: a synchronisation that replaces it
// shows in the next snapshot.
TEST_F(StartupTest, SnapshotAfterASynchronisationCarriesTheNewCatalogue) {
  auto before = call("startup", OrderedJson::object());
  ASSERT_TRUE(before);
  OrderedJson remote = OrderedJson::parse(embedded::builtin_catalog);
  remote["generatedAt"] = "2099-01-01T00:00:00.000Z";
  remote["apps"] = OrderedJson::array({remote["apps"][0]});
  OrderedJson expected;
  {
    // The guard lives only in this block, because the startup call below reads the store itself.
    auto store = lock_state(state_->store);
    ASSERT_TRUE(store);
    auto saved = sync::save_catalog(**store, remote.dump());
    ASSERT_TRUE(saved) << saved.error().text;
    // Built from what save_catalog returned and not from `remote`, so a change of form made while
    // saving does not upset the comparison.
    expected = OrderedJson::parse(catalog::to_json_text(*saved));
  }
  auto after = call("startup", OrderedJson::object());
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["catalog"]["generatedAt"], "2099-01-01T00:00:00.000Z");
  EXPECT_EQ((*after)["catalog"], expected);
  EXPECT_NE((*after)["catalog"], (*before)["catalog"]);
}

TEST_F(StartupTest, DatabaseFailureAnswersNoSnapshot) {
  {
    auto store = lock_state(state_->store);
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->connection.execute_batch("DROP TABLE saved;"));
  }
  auto snapshot = call("startup", OrderedJson::object());
  ASSERT_FALSE(snapshot);
  // SQLite's message for a missing table names the table, so this shows that the database's own
  // reason reaches the caller.
  EXPECT_NE(snapshot.error().text.find("saved"), std::string::npos) << snapshot.error().text;
}

}  // namespace
}  // namespace zarnix
