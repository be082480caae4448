/*
 * Checks the SQLite-backed store against database files in a scratch folder. Opening creates the
 * schema, marks transfers that an earlier run left unfinished as failed, and loads the catalogue;
 * free functions then read and write transfers, saved repositories and cached documents through
 * the Store. Many tests act through those functions and then read the columns directly with
 * `dump`, so a matching mistake in writer and reader cannot hide. Closing a store and opening the
 * same path again plays the part of a restart.
 */
#include "store/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "store/caches.h"
#include "store/favorites.h"
#include "support/deep_json.h"
#include "support/must.h"
#include "support/store_fixture.h"

namespace zarnix::store {
namespace {

using zarnix::testing::CatalogFixture;
using zarnix::testing::ScratchDir;

Database open_db(const std::filesystem::path& path) { return must(Database::open(path)); }

// Every row of a one-column-per-field query as text, for comparing states.
std::vector<std::string> dump(Database& db, std::string_view sql) {
  std::vector<std::string> rows;
  auto ok = db.query(sql, {}, [&](const Row& row) -> Result<void> {
    std::string line;
    for (int i = 0; i < row.columns(); ++i) {
      // Tries text first, then an integer, and ends each field with a bar: a row of 'a/b' and 7
      // gives "a/b|7|". A field that yields neither is written as NULL, which looks the same as a
      // stored word NULL.
      if (auto t = row.text(i)) line += *t;
      else if (auto n = row.int64(i)) line += std::to_string(*n);
      else line += "NULL";
      line += "|";
    }
    rows.push_back(line);
    return {};
  });
  // Does not stop the caller: a failed query marks the test as failed and still returns the rows
  // gathered so far.
  EXPECT_TRUE(ok);
  return rows;
}

class StoreTest : public ::testing::Test {
 protected:
  // Opens the same file on each call, so a later call meets whatever the earlier one left, and
  // repairs its unfinished transfers.
  Store open() { return must(open_store(open_db(dir_.db()), fixture_.sources())); }

  // A finished transfer of the repository.
  Transfer finish(Store& store, std::string_view repo,
                  TransferStatus status = TransferStatus::complete) {
    // A transfer starts out queued, so its end needs a second write. With an ended status the
    // repository is free for another enqueue, which lets tests call this repeatedly for one
    // repository.
    auto t = must(enqueue_transfer(store, repo, "setup.exe", 10));
    t.status = status;
    EXPECT_TRUE(update_transfer(store, t, std::nullopt));
    return t;
  }

  ScratchDir dir_;
  CatalogFixture fixture_;
};

TEST_F(StoreTest, NewFileGetsTheSchemaExactly) {
  Store store = open();
  EXPECT_TRUE(store.interrupted.empty());
  auto tables = dump(store.connection,
                     "SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY name");
  // sqlite_master keeps the column list as it was written, so even a changed space or default
  // fails here. sqlite_sequence is the table SQLite adds by itself for AUTOINCREMENT.
  std::vector<std::string> expected{
      "cache|CREATE TABLE cache(id INTEGER PRIMARY KEY, payload TEXT NOT NULL)|",
      "monthly_icons|CREATE TABLE monthly_icons(repo TEXT PRIMARY KEY COLLATE NOCASE, webp BLOB "
      "NOT NULL)|",
      "readme_zh|CREATE TABLE readme_zh(repo TEXT PRIMARY KEY,revision TEXT NOT "
      "NULL,translations TEXT NOT NULL)|",
      "readmes|CREATE TABLE readmes(repo TEXT PRIMARY KEY,body TEXT NOT NULL,path TEXT NOT "
      "NULL,clipped INTEGER NOT NULL,stamp INTEGER NOT NULL)|",
      "saved|CREATE TABLE saved(repo TEXT PRIMARY KEY, added INTEGER NOT NULL DEFAULT "
      "(unixepoch()))|",
      "sqlite_sequence|CREATE TABLE sqlite_sequence(name,seq)|",
      "transfers|CREATE TABLE transfers(id INTEGER PRIMARY KEY AUTOINCREMENT,repo TEXT NOT "
      "NULL,name TEXT NOT NULL,size INTEGER NOT NULL,done INTEGER NOT NULL DEFAULT 0,status TEXT "
      "NOT NULL,message TEXT NOT NULL DEFAULT '',created INTEGER NOT NULL DEFAULT "
      "(unixepoch()),digest TEXT NOT NULL DEFAULT '',path TEXT)|",
  };
  EXPECT_EQ(tables, expected);
  // Only primary keys: no index of our own.
  EXPECT_EQ(dump(store.connection,
                 "SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE "
                 "'sqlite_autoindex_%'"),
            std::vector<std::string>{});
  // The timeout, in milliseconds, is a setting of the connection and is not stored in the file, so
  // each open has to set it again.
  EXPECT_EQ(dump(store.connection, "PRAGMA busy_timeout"), std::vector<std::string>{"3000|"});
  EXPECT_EQ(dump(store.connection, "PRAGMA journal_mode"), std::vector<std::string>{"delete|"});
}

TEST_F(StoreTest, SecondOpenChangesNothingButTheRepair) {
  // Ordering by id makes positions comparable between the two dumps: index 0 is the finished
  // Acme/alpha row in both.
  const char* kState =
      "SELECT id,repo,name,size,done,status,message,created,digest,ifnull(path,'NULL') FROM "
      "transfers ORDER BY id";
  std::vector<std::string> schema, before;
  {
    Store store = open();
    finish(store, "Acme/alpha");
    // Becomes a download cut off at 20 of 50. Together with the transfer that stays queued below,
    // it covers both unfinished states the repair has to turn into failed.
    auto running = enqueue_transfer(store, "Acme/gamma", "g.exe", 50);
    ASSERT_TRUE(running);
    running->status = TransferStatus::downloading;
    running->done = 20;
    ASSERT_TRUE(update_transfer(store, *running, std::nullopt));
    ASSERT_TRUE(enqueue_transfer(store, "Beta-Org/tool.kit", "t.exe", 5));
    ASSERT_TRUE(store.connection.execute("INSERT INTO saved(repo) VALUES('Acme/alpha')", {}));
    // A payload the next open cannot read. It must neither stop that open nor be replaced by it,
    // which the last check of this test confirms.
    ASSERT_TRUE(write_catalog_row(store, "not a catalogue"));
    schema = dump(store.connection, "SELECT type,name,sql FROM sqlite_master ORDER BY name");
    before = dump(store.connection, kState);
  }
  Store store = open();
  EXPECT_EQ(dump(store.connection, "SELECT type,name,sql FROM sqlite_master ORDER BY name"),
            schema);
  auto after = dump(store.connection, kState);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);  // the finished row is untouched
  auto rows = list_transfers(store);
  ASSERT_TRUE(rows);
  // The list is newest first, so the transfer enqueued last is at 0, the cut-off download at 1 and
  // the finished one at 2.
  const Transfer& queued = (*rows)[0];
  EXPECT_EQ(queued.repo, "Beta-Org/tool.kit");
  EXPECT_EQ(queued.status, TransferStatus::failed);
  EXPECT_EQ(queued.message, "上次下载已中断，请重试");
  const Transfer& downloading = (*rows)[1];
  EXPECT_EQ(downloading.repo, "Acme/gamma");
  EXPECT_EQ(downloading.status, TransferStatus::failed);
  EXPECT_EQ(downloading.message, "上次下载已中断，请重试");
  // The repair rewrites status and message but leaves the progress as it was.
  EXPECT_EQ(downloading.done, 20u);
  // The repaired rows come back as they now read; the finished one does not.
  std::vector<std::string> repaired;
  // Both sides are sorted as JSON text because this test does not fix the order of `interrupted`.
  for (const Transfer& t : store.interrupted) repaired.push_back(to_json(t).dump());
  std::sort(repaired.begin(), repaired.end());
  std::vector<std::string> expected{to_json(queued).dump(), to_json(downloading).dump()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(repaired, expected);
  // `store` is still open here, so for a moment two connections use the same file.
  EXPECT_TRUE(open().interrupted.empty()) << "a third open has nothing left to repair";
  EXPECT_EQ(dump(store.connection, "SELECT repo FROM saved"),
            std::vector<std::string>{"Acme/alpha|"});
  EXPECT_EQ(dump(store.connection, "SELECT payload FROM cache"),
            std::vector<std::string>{"not a catalogue|"});
}

TEST_F(StoreTest, EnqueueOneActiveTransferPerRepository) {
  Store store = open();
  auto first = enqueue_transfer(store, "Acme/alpha", "alpha-setup.exe", 1048576);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, TransferStatus::queued);
  EXPECT_EQ(first->done, 0u);
  EXPECT_EQ(first->message, "");
  EXPECT_EQ(first->digest, "");
  EXPECT_EQ(first->size, 1048576u);
  // The column defaults to unixepoch(), which counts seconds; a zero or unset time would fall
  // below this bound.
  EXPECT_GT(first->created, 1700000000);

  // Name and size differ from the first call, so the refusal rests on the repository alone.
  auto again = enqueue_transfer(store, "Acme/alpha", "other.exe", 1);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "已在下载队列中");

  // Downloading blocks a second transfer just as queued does; only an ended status, set further
  // down, lifts the block.
  first->status = TransferStatus::downloading;
  ASSERT_TRUE(update_transfer(store, *first, std::nullopt));
  EXPECT_FALSE(enqueue_transfer(store, "Acme/alpha", "other.exe", 1));
  // Another repository is not held up.
  EXPECT_TRUE(enqueue_transfer(store, "Acme/gamma", "g.exe", 1));

  first->status = TransferStatus::complete;
  ASSERT_TRUE(update_transfer(store, *first, "/tmp/alpha-setup.exe"));
  auto later = enqueue_transfer(store, "Acme/alpha", "alpha-setup.exe", 1048576);
  ASSERT_TRUE(later);
  EXPECT_GT(later->id, first->id);
}

TEST_F(StoreTest, EnqueueRefusals) {
  Store store = open();
  // None of these matches a catalogue entry exactly. "acme/alpha" differs from a listed name in
  // case alone, so the lookup must be case-sensitive.
  for (std::string_view repo : {"Acme/beta", "acme/alpha", "Nobody/else", "bad name"}) {
    auto t = enqueue_transfer(store, repo, "x.exe", 1);
    ASSERT_FALSE(t) << repo;
    EXPECT_EQ(t.error().text, "目录中没有该项目") << repo;
  }
  // The self-update needs no catalogue entry, even with an empty catalogue.
  store.catalog.apps.clear();
  auto update = enqueue_transfer(store, "@zarnix", "Zarnix-setup.exe", 5);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->repo, "@zarnix");
  // "@zarnix" is exempt from the catalogue check but not from the rule of one active transfer.
  EXPECT_FALSE(enqueue_transfer(store, "@zarnix", "Zarnix-setup.exe", 5));

  // The first "@zarnix" transfer is still queued, yet the answer below is the installing message,
  // so this flag has to be checked before the search for an active transfer.
  store.installing = true;
  auto blocked = enqueue_transfer(store, "@zarnix", "x", 1);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().text, "正在安装 Zarnix 更新，请稍候");
}

TEST_F(StoreTest, UpdateWritesEveryFieldAndThePath) {
  Store store = open();
  auto t = enqueue_transfer(store, "Acme/alpha", "alpha-setup.exe", 100);
  ASSERT_TRUE(t);
  t->status = TransferStatus::complete;
  t->done = 100;
  t->message = "";
  t->digest = std::string(64, 'a');
  // The name given at enqueue is not final: an update writes it too, and the row must read back
  // with the new one.
  t->name = "alpha-setup (1).exe";
  ASSERT_TRUE(update_transfer(store, *t, "/downloads/alpha-setup (1).exe"));
  auto rows = list_transfers(store);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(to_json((*rows)[0]).dump(), to_json(*t).dump());
  // The JSON compared above has no path in it, so the column is read directly.
  EXPECT_EQ(dump(store.connection, "SELECT path FROM transfers"),
            std::vector<std::string>{"/downloads/alpha-setup (1).exe|"});

  // Passing no path clears the stored one; it does not mean "leave it alone".
  t->status = TransferStatus::failed;
  ASSERT_TRUE(update_transfer(store, *t, std::nullopt));
  EXPECT_EQ(dump(store.connection, "SELECT ifnull(path,'NULL') FROM transfers"),
            std::vector<std::string>{"NULL|"});

  // A deleted row is no failure; a done beyond 64-bit signed cannot be stored.
  Transfer gone = *t;
  gone.id = 999;
  EXPECT_TRUE(update_transfer(store, gone, std::nullopt));
  // This is 18446744073709551615, while a signed 64-bit column ends at 9223372036854775807. The
  // update must refuse it, name the value in its error and leave the stored 100 in place.
  t->done = std::numeric_limits<std::uint64_t>::max();
  auto overflow = update_transfer(store, *t, std::nullopt);
  ASSERT_FALSE(overflow);
  EXPECT_NE(overflow.error().text.find("18446744073709551615"), std::string::npos);
  EXPECT_EQ(must(list_transfers(store))[0].done, 100u);
}

TEST_F(StoreTest, TransferJsonKeyOrder) {
  // The initialisers follow the struct's field order, which is also the key order expected in the
  // text. Comparing dumped strings and not parsed objects is what makes the order count.
  Transfer t{7, "a/b", "f.exe", 10, 5, TransferStatus::downloading, "", 1700000000, ""};
  EXPECT_EQ(to_json(t).dump(),
            R"({"id":7,"repo":"a/b","name":"f.exe","size":10,"done":5,"status":"downloading",)"
            R"("message":"","created":1700000000,"digest":""})");
}

// The words are what existing files hold and the front end reads.
TEST_F(StoreTest, EachStatusHasItsWordInTheColumnAndTheEvent) {
  Store store = open();
  const std::pair<TransferStatus, std::string> cases[] = {
      {TransferStatus::queued, "queued"},     {TransferStatus::downloading, "downloading"},
      {TransferStatus::complete, "complete"}, {TransferStatus::failed, "failed"},
      {TransferStatus::cancelled, "cancelled"}};
  auto t = must(enqueue_transfer(store, "Acme/alpha", "a.exe", 1));
  for (const auto& [status, word] : cases) {
    SCOPED_TRACE(word);
    t.status = status;
    ASSERT_TRUE(update_transfer(store, t, std::nullopt));
    EXPECT_EQ(dump(store.connection, "SELECT status FROM transfers"),
              std::vector<std::string>{word + "|"});
    // Checks the way back as well: the word just written must convert to the same enum value.
    EXPECT_EQ(must(list_transfers(store)).front().status, status);
    EXPECT_EQ(to_json(t)["status"], word);
  }
  // Written past the store's own functions, since the enum has no such value. One unknown word
  // fails the whole list, and the error names it.
  ASSERT_TRUE(store.connection.execute("UPDATE transfers SET status='paused'", {}));
  auto unknown = list_transfers(store);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().text.find("paused"), std::string::npos);
}

// What the start clears the files of: the rows of this open's repair and of
// earlier ones, and no other failure.
TEST_F(StoreTest, InterruptedRowsOfEveryRepair) {
  // Ids of two rows left queued when their store closed: `earlier` is repaired by the second open,
  // `cut` by the third.
  std::int64_t earlier = 0, cut = 0;
  {
    Store store = open();
    earlier = must(enqueue_transfer(store, "Acme/alpha", "a.exe", 1)).id;
  }
  {
    Store store = open();
    finish(store, "Acme/gamma", TransferStatus::failed);
    // Acme/alpha can be enqueued again because this open's repair has just failed its earlier row.
    Transfer other = finish(store, "Acme/alpha", TransferStatus::failed);
    // Same status as a repaired row but another message, and the message is what has to keep it
    // out of the result.
    other.message = "网络连接中断，请重试";
    ASSERT_TRUE(update_transfer(store, other, std::nullopt));
    finish(store, "Beta-Org/tool.kit", TransferStatus::cancelled);
    cut = must(enqueue_transfer(store, "Beta-Org/tool.kit", "t.exe", 1)).id;
  }
  Store store = open();
  // `interrupted` holds the repairs of this open alone, so `earlier` is missing here although the
  // query below returns it.
  ASSERT_EQ(store.interrupted.size(), 1u);
  EXPECT_EQ(store.interrupted[0].id, cut);
  auto rows = list_interrupted_transfers(store);
  ASSERT_TRUE(rows) << rows.error().text;
  std::vector<std::int64_t> ids;
  for (const Transfer& t : *rows) {
    ids.push_back(t.id);
    EXPECT_EQ(t.status, TransferStatus::failed);
    EXPECT_EQ(t.message, kInterrupted);
  }
  // Newest first: `cut` was enqueued last and has the higher id.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{cut, earlier}));
}

TEST_F(StoreTest, DeleteOnlyFinishedRowsAndNeverReuseIds) {
  Store store = open();
  std::int64_t complete = finish(store, "Acme/alpha").id;
  std::int64_t failed = finish(store, "Acme/gamma", TransferStatus::failed).id;
  std::int64_t cancelled = finish(store, "Beta-Org/tool.kit", TransferStatus::cancelled).id;
  // This row gets the highest id so far, which the check on id reuse at the end depends on.
  auto active = enqueue_transfer(store, "Acme/alpha", "a.exe", 1);
  ASSERT_TRUE(active);
  active->status = TransferStatus::downloading;
  ASSERT_TRUE(update_transfer(store, *active, std::nullopt));

  // An active row, an unknown id and a negative one all get the same refusal, so the caller cannot
  // tell them apart by its text.
  for (std::int64_t id : {active->id, std::int64_t{4242}, std::int64_t{-1}}) {
    auto refused = delete_finished_transfer(store, id);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error().text, "记录不存在或下载尚未结束");
  }
  for (std::int64_t id : {complete, failed, cancelled}) EXPECT_TRUE(delete_finished_transfer(store, id));
  EXPECT_FALSE(delete_finished_transfer(store, complete));

  // The highest id was deleted too: AUTOINCREMENT still never hands it out again.
  active->status = TransferStatus::complete;
  ASSERT_TRUE(update_transfer(store, *active, std::nullopt));
  ASSERT_TRUE(delete_finished_transfer(store, active->id));
  // The table is empty now. The ids so far were 1 to 4, so this one must be 5; a plain INTEGER
  // PRIMARY KEY would start again at 1.
  auto next = enqueue_transfer(store, "Acme/alpha", "a.exe", 1);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id, active->id + 1);

  // `next` is still queued and would be refused anyway, but with the other message, so the flag
  // must be checked first.
  store.installing = true;
  auto blocked = delete_finished_transfer(store, next->id);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().text, "正在安装 Zarnix 更新，请稍候");
}

TEST_F(StoreTest, ListNewestFirstAndRefuseRowsThatDoNotConvert) {
  Store store = open();
  finish(store, "Acme/alpha");
  finish(store, "Acme/gamma");
  finish(store, "Beta-Org/tool.kit");
  auto rows = list_transfers(store);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].repo, "Beta-Org/tool.kit");
  EXPECT_EQ((*rows)[2].repo, "Acme/alpha");
  EXPECT_GT((*rows)[0].id, (*rows)[1].id);

  // SQLite integers are signed while the size is read as unsigned. One such row fails the entire
  // list; the other two are not returned without it.
  ASSERT_TRUE(store.connection.execute("UPDATE transfers SET size=-5 WHERE repo='Acme/gamma'", {}));
  auto broken = list_transfers(store);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().text.find("-5"), std::string::npos);
}

TEST_F(StoreTest, SavedListNewestFirstThenLaterRowFirst) {
  Store store = open();
  // Rows written out of time order: `added` decides, the row id only within one second.
  ASSERT_TRUE(store.connection.execute_batch(
      "INSERT INTO saved(repo,added) VALUES('Acme/alpha',200),('Acme/gamma',100),"
      "('Beta-Org/tool.kit',200),('Gone/app',300);"));
  // Worked through: 300 puts Gone/app first, the two rows at 200 go by later insertion, so
  // Beta-Org/tool.kit precedes Acme/alpha, and 100 comes last.
  EXPECT_EQ(list_saved(store).value(),
            (std::vector<std::string>{"Gone/app", "Beta-Org/tool.kit", "Acme/alpha", "Acme/gamma"}));
  // Saving again keeps the row and its time; removal needs no catalogue entry.
  EXPECT_EQ(set_saved(store, "Acme/gamma", true).value()[3], "Acme/gamma");
  // Gone/app is not in the catalogue, so it can be taken off the list but, as the next call shows,
  // not put back.
  EXPECT_EQ(set_saved(store, "Gone/app", false).value(),
            (std::vector<std::string>{"Beta-Org/tool.kit", "Acme/alpha", "Acme/gamma"}));
  auto refused = set_saved(store, "Gone/app", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "目录中没有该项目");
}

// Existing files hold each document under its id: a renumbered row would
// read another document, or none.
TEST_F(StoreTest, CacheRowsKeepTheirIds) {
  Store store = open();
  const std::pair<CacheRow, std::int64_t> rows[] = {
      {CacheRow::catalog, 1}, {CacheRow::charts, 2}, {CacheRow::monthly, 3}};
  for (auto [row, id] : rows) {
    std::string text = "doc " + std::to_string(id);
    ASSERT_TRUE(write_cache_row(store.connection, row, text));
    // Reads by the bare number and not through the enum. If writer and reader were renumbered
    // together, the round trip below would still pass, but this check would fail.
    EXPECT_EQ(dump(store.connection, "SELECT payload FROM cache WHERE id=" + std::to_string(id)),
              std::vector<std::string>{text + "|"});
    EXPECT_EQ(read_cache_row(store.connection, row), text);
  }
  // SQLite stores a blob as a blob even in a TEXT column, so the row exists and satisfies NOT
  // NULL, yet has no text to give.
  ASSERT_TRUE(store.connection.execute("UPDATE cache SET payload=x'00ff' WHERE id=2", {}));
  EXPECT_EQ(read_cache_row(store.connection, CacheRow::charts), std::nullopt) << "a blob is no text";
  EXPECT_EQ(read_catalog_row(store.connection), "doc 1");
}

TEST(OpenStoreTest, DatabaseFailuresAnswerSqliteText) {
  ScratchDir dir;
  CatalogFixture fixture;
  // A folder that cannot be written.
  auto locked = dir.path() / "locked";
  std::filesystem::create_directories(locked);
  // Without write permission the folder can be entered, but SQLite cannot create the database file
  // in it.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_exec);
  // Root is not held back by permission bits, so for that user the open would succeed and the
  // check would fail.
  if (::geteuid() != 0) {
    auto db = Database::open(locked / "library.db");
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().text, "unable to open database file");
  }
  auto missing_dir = Database::open(dir.path() / "no" / "such" / "library.db");
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().text, "unable to open database file");

  // A file that is not a database fails the schema batch.
  std::ofstream(dir.db()) << std::string(4096, 'x');
  auto db = Database::open(dir.db());
  // Opening succeeds because SQLite does not read the file's header until a statement needs it;
  // the error therefore appears in open_store.
  ASSERT_TRUE(db);
  auto store = open_store(std::move(*db), fixture.sources());
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().text, "file is not a database");
}

TEST(OpenStoreTest, BatchStopsAtTheFailingStatement) {
  ScratchDir dir;
  CatalogFixture fixture;
  {
    auto db = Database::open(dir.db());
    ASSERT_TRUE(db);
    // A transfers table of another shape makes the repair statement fail.
    ASSERT_TRUE(db->execute_batch("CREATE TABLE transfers(id INTEGER PRIMARY KEY, repo TEXT);"));
  }
  auto db = Database::open(dir.db());
  ASSERT_TRUE(db);
  auto store = open_store(std::move(*db), fixture.sources());
  ASSERT_FALSE(store);
  // The existing transfers table is left in its own shape, so the repair is what first asks for
  // the missing column.
  EXPECT_EQ(store.error().text, "no such column: status");
  // The statements before it stay applied.
  auto check = Database::open(dir.db());
  ASSERT_TRUE(check);
  // Counts the five tables other than transfers, which this test made itself. A batch rolled back
  // as a whole would give 0.
  EXPECT_EQ(dump(*check, "SELECT count(*) FROM sqlite_master WHERE name IN "
                         "('saved','cache','monthly_icons','readmes','readme_zh')"),
            std::vector<std::string>{"5|"});
}

TEST(OpenStoreTest, BrokenBuiltinCatalogueFailsTheOpen) {
  ScratchDir dir;
  CatalogFixture fixture;
  auto db = Database::open(dir.db());
  ASSERT_TRUE(db);
  catalog::Sources sources = fixture.sources();
  // An object opened but never closed cannot be parsed. A bad cached row can fall back on the
  // built-in copy, but nothing stands behind the built-in copy, so the open has to fail.
  sources.builtin = "{";
  auto store = open_store(std::move(*db), sources);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().text, "目录格式无效");
}

// Row 1 as an earlier run may have left it: whatever the start cannot read,
// it keeps the built-in copy and opens.
TEST_F(StoreTest, UnreadableCatalogueRowFallsBackToTheBuiltInCopy) {
  // The built-in document with another generatedAt, so the time in the opened store tells which of
  // the two copies was taken.
  std::string newer = [&] {
    auto doc = SortedJson::parse(fixture_.builtin);
    doc["generatedAt"] = "2027-01-01T00:00:00.000Z";
    return doc.dump();
  }();
  // Position of the first brace after the "apps" key. The first case keeps the text before it
  // unchanged and adds the deep member to the part that starts there.
  std::size_t entry = newer.find('{', newer.find("\"apps\""));
  struct Case {
    const char* what;
    std::string payload;
  } cases[] = {
      {"an entry's key nested far too deep",
       newer.substr(0, entry) + zarnix::testing::with_deep_member(newer.substr(entry))},
      {"a member nested far too deep", zarnix::testing::with_deep_member(newer)},
      {"not a catalogue", "not a catalogue"},
      {"cut short", newer.substr(0, newer.size() / 2)},
  };
  const std::string builtin_time = SortedJson::parse(fixture_.builtin)["generatedAt"];
  for (const auto& c : cases) {
    {
      // The catalogue is read while opening, so the payload is written by one store and judged by
      // the next one.
      Store store = open();
      ASSERT_TRUE(write_catalog_row(store, c.payload)) << c.what;
    }
    Store store = open();
    EXPECT_EQ(store.catalog.generated_at, builtin_time) << c.what;
    EXPECT_TRUE(store.catalog.apps.contains("Acme/alpha")) << c.what;
    EXPECT_EQ(read_catalog_row(store.connection), c.payload) << c.what << ": the row stays";
  }
  {
    // This open still meets the last bad payload and falls back; the write then replaces it with
    // the unbroken document for the open below.
    Store store = open();
    ASSERT_TRUE(write_catalog_row(store, newer));
  }
  EXPECT_EQ(open().catalog.generated_at, "2027-01-01T00:00:00.000Z") << "a readable row is taken";
}

TEST_F(StoreTest, RequireCatalogRepo) {
  Store store = open();
  EXPECT_TRUE(require_catalog_repo(store, "Acme/alpha"));
  EXPECT_TRUE(require_catalog_repo(store, "Tally/timekeeper"));  // from the overlay
  // Wrong case, an unlisted name, a trailing space, an empty string and an owner without a
  // repository: the whole name has to match, with no trimming or folding.
  for (std::string_view bad : {"acme/alpha", "Acme/beta", "Acme/alpha ", "", "Acme"}) {
    auto r = require_catalog_repo(store, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text, "目录中没有该项目");
  }
}

}  // namespace
}  // namespace zarnix::store
