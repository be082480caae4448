#include "store/store.h"

#include <array>

#include "links/links.h"
#include "store/caches.h"

namespace zarnix::store {

const std::string_view kSchemaBatch =
    "PRAGMA busy_timeout=3000;\n"
    "CREATE TABLE IF NOT EXISTS saved(repo TEXT PRIMARY KEY, added INTEGER NOT NULL DEFAULT "
    "(unixepoch()));\n"
    "CREATE TABLE IF NOT EXISTS cache(id INTEGER PRIMARY KEY, payload TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS monthly_icons(repo TEXT PRIMARY KEY COLLATE NOCASE, webp BLOB "
    "NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS readmes(repo TEXT PRIMARY KEY,body TEXT NOT NULL,path TEXT NOT "
    "NULL,clipped INTEGER NOT NULL,stamp INTEGER NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS readme_zh(repo TEXT PRIMARY KEY,revision TEXT NOT "
    "NULL,translations TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS transfers(id INTEGER PRIMARY KEY AUTOINCREMENT,repo TEXT NOT "
    "NULL,name TEXT NOT NULL,size INTEGER NOT NULL,done INTEGER NOT NULL DEFAULT 0,status TEXT "
    "NOT NULL,message TEXT NOT NULL DEFAULT '',created INTEGER NOT NULL DEFAULT "
    "(unixepoch()),digest TEXT NOT NULL DEFAULT '',path TEXT);\n";

namespace {

// The status column's words, in the order of TransferStatus.
constexpr std::array<std::string_view, 5> kStatusWords = {"queued", "downloading", "complete",
                                                          "failed", "cancelled"};
static_assert(kStatusWords.size() == static_cast<std::size_t>(TransferStatus::cancelled) + 1);

std::string_view word(TransferStatus status) {
  return kStatusWords[static_cast<std::size_t>(status)];
}

Result<TransferStatus> status_of_word(std::string_view text) {
  for (std::size_t i = 0; i < kStatusWords.size(); ++i)
    if (kStatusWords[i] == text) return static_cast<TransferStatus>(i);
  return fail("invalid transfer status \"" + std::string(text) + "\"");
}

// The repair of transfers a previous run left unfinished (queued or
// downloading become failed with kInterrupted); the rows it changed come back
// so that their temporary files can be cleared.
constexpr std::string_view kRepairInterrupted =
    "UPDATE transfers SET status=?1,message=?2 WHERE status IN (?3,?4) "
    "RETURNING id,repo,name,size,done,status,message,created,digest";

constexpr std::string_view kListTransfers =
    "SELECT id,repo,name,size,done,status,message,created,digest FROM transfers ORDER BY id DESC";

constexpr std::string_view kListInterrupted =
    "SELECT id,repo,name,size,done,status,message,created,digest FROM transfers WHERE status=?1 "
    "AND message=?2 ORDER BY id DESC";

Result<std::vector<Transfer>> transfer_rows(Database& connection, std::string_view sql,
                                            std::initializer_list<Param> params) {
  std::vector<Transfer> rows;
  ZX_TRY_VOID(connection.query(sql, params, [&](const Row& row) -> Result<void> {
    ZX_TRY(Transfer t, map_transfer_row(row));
    rows.push_back(std::move(t));
    return {};
  }));
  return rows;
}

}  // namespace

nlohmann::ordered_json to_json(const Transfer& t) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = t.id;
  out["repo"] = t.repo;
  out["name"] = t.name;
  out["size"] = t.size;
  out["done"] = t.done;
  out["status"] = word(t.status);
  out["message"] = t.message;
  out["created"] = t.created;
  out["digest"] = t.digest;
  return out;
}

Result<Store> open_store(Database connection, catalog::Sources sources) {
  // Returning early drops `connection`, which closes it.
  ZX_TRY_VOID(connection.execute_batch(kSchemaBatch));
  std::vector<Transfer> interrupted;
  ZX_TRY_VOID(connection.query(kRepairInterrupted,
                               {word(TransferStatus::failed), std::string_view(kInterrupted),
                                word(TransferStatus::queued), word(TransferStatus::downloading)},
                               [&](const Row& row) -> Result<void> {
    // A row that does not convert is still repaired; only its file stays.
    if (auto t = map_transfer_row(row)) interrupted.push_back(std::move(*t));
    return {};
  }));
  ZX_TRY(catalog::Kept chosen, catalog::choose_kept(sources, read_catalog_row(connection)));
  return Store{std::move(chosen), std::nullopt, false, std::move(connection), std::move(sources),
               std::move(interrupted)};
}

Result<void> require_catalog_repo(const Store& store, std::string_view text) {
  if (links::is_valid_repo(text)) {
    if (store.catalog.apps.contains(text)) return {};
  }
  return fail(kNotInCatalog);
}

Result<Transfer> enqueue_transfer(Store& store, std::string_view repo, std::string_view name,
                                  std::uint64_t size) {
  if (store.installing) return fail(kInstalling);
  if (repo != kSelfUpdateRepo) ZX_TRY_VOID(require_catalog_repo(store, repo));
  bool active = false;
  ZX_TRY_VOID(store.connection.query(
      "SELECT EXISTS(SELECT 1 FROM transfers WHERE repo=?1 AND status IN (?2,?3))",
      {repo, word(TransferStatus::downloading), word(TransferStatus::queued)},
      [&](const Row& row) -> Result<void> {
        ZX_TRY(std::int64_t exists, row.int64(0));
        active = exists != 0;
        return {};
      }));
  if (active) return fail(kAlreadyQueued);
  ZX_TRY_VOID(store.connection.execute(
      "INSERT INTO transfers(repo,name,size,status) VALUES(?1,?2,?3,?4)",
      {repo, name, size, word(TransferStatus::queued)}));
  ZX_TRY(std::vector<Transfer> rows, list_transfers(store));
  if (rows.empty()) return fail(kNoTask);
  return std::move(rows.front());
}

Result<void> update_transfer(Store& store, const Transfer& t,
                             const std::optional<std::string>& path) {
  Param path_param = path ? Param(std::string_view(*path)) : Param(nullptr);
  ZX_TRY_VOID(store.connection.execute(
      "UPDATE transfers SET status=?1,done=?2,message=?3,digest=?4,path=?5,name=?7 WHERE id=?6",
      {word(t.status), t.done, std::string_view(t.message),
       std::string_view(t.digest), path_param, t.id, std::string_view(t.name)}));
  return {};
}

Result<std::vector<Transfer>> list_transfers(Store& store) {
  return transfer_rows(store.connection, kListTransfers, {});
}

Result<std::vector<Transfer>> list_interrupted_transfers(Store& store) {
  return transfer_rows(store.connection, kListInterrupted,
                       {word(TransferStatus::failed), std::string_view(kInterrupted)});
}

Result<void> delete_finished_transfer(Store& store, std::int64_t id) {
  if (store.installing) return fail(kInstalling);
  ZX_TRY(std::int64_t deleted,
         store.connection.execute(
             "DELETE FROM transfers WHERE id=?1 AND status IN (?2,?3,?4)",
             {id, word(TransferStatus::complete), word(TransferStatus::failed),
              word(TransferStatus::cancelled)}));
  if (deleted == 0) return fail(kNotDeletable);
  return {};
}

Result<bool> has_active_transfers(Store& store) {
  bool busy = false;
  ZX_TRY_VOID(store.connection.query(
      "SELECT EXISTS(SELECT 1 FROM transfers WHERE status IN (?1,?2))",
      {word(TransferStatus::queued), word(TransferStatus::downloading)},
      [&](const Row& row) -> Result<void> {
        ZX_TRY(std::int64_t exists, row.int64(0));
        busy = exists != 0;
        return {};
      }));
  return busy;
}

Result<std::optional<std::string>> completed_path(Store& store, std::int64_t id) {
  std::optional<std::string> stored;
  ZX_TRY_VOID(store.connection.query(
      "SELECT path FROM transfers WHERE id=?1 AND status=?2",
      {id, word(TransferStatus::complete)},
      [&](const Row& row) -> Result<void> {
        if (row.type(0) == ColumnType::Text) stored = row.text(0).value_or(std::string());
        return {};
      }));
  return stored;
}

Result<std::optional<std::string>> completed_update_path(Store& store, std::int64_t id,
                                                         std::uint64_t size,
                                                         std::string_view sha256) {
  std::optional<std::string> stored;
  ZX_TRY_VOID(store.connection.query(
      "SELECT path FROM transfers WHERE id=?1 AND repo=?4 AND status=?5 "
      "AND done=size AND size=?2 AND digest=?3 AND path IS NOT NULL",
      {id, size, sha256, kSelfUpdateRepo, word(TransferStatus::complete)},
      [&](const Row& row) -> Result<void> {
        ZX_TRY(stored, row.text(0));
        return {};
      }));
  return stored;
}

Result<Transfer> map_transfer_row(const Row& row) {
  Transfer t;
  ZX_TRY(t.id, row.int64(0));
  ZX_TRY(t.repo, row.text(1));
  ZX_TRY(t.name, row.text(2));
  ZX_TRY(t.size, row.uint64(3));
  ZX_TRY(t.done, row.uint64(4));
  ZX_TRY(std::string status, row.text(5));
  ZX_TRY(t.status, status_of_word(status));
  ZX_TRY(t.message, row.text(6));
  ZX_TRY(t.created, row.int64(7));
  ZX_TRY(t.digest, row.text(8));
  return t;
}

std::optional<std::string> read_catalog_row(Database& connection) {
  return read_cache_row(connection, CacheRow::catalog);
}

Result<void> write_catalog_row(Store& store, std::string_view text) {
  return write_cache_row(store.connection, CacheRow::catalog, text);
}

}  // namespace zarnix::store
